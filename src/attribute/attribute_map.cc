/*
 * Looks up, stores and prints attributes by name, where a name may be present yet hold a null
 * attribute.
 */
#include "attribute/attribute_map.h"

namespace vexa {

// Null means either an absent name or a stored null; dump tells them apart by printing "NULL" for
// the latter.
VXAttributePtr VXAttributeMap::get(const std::string& name) const {
  auto it = entries.find(name);
  return it == entries.end() ? VXAttributePtr() : it->second;
}

void VXAttributeMap::set(const std::string& name, VXAttributePtr value) {
  entries[name] = std::move(value);
}

void VXAttributeMap::erase(const std::string& name) { entries.erase(name); }

bool VXAttributeMap::hasAttribute(const std::string& name) const {
  auto it = entries.find(name);
  return it != entries.end() && it->second != nullptr;
}

std::string VXAttributeMap::dump() const {
  std::string text;
  bool first = true;
  for (const auto& [name, value] : entries) {
    if (!first) text += ",";
    first = false;
    text += name;
    text += "=";
    text += value ? value->stringValue() : std::string("NULL");
  }
  return text;
}

}  // namespace vexa
