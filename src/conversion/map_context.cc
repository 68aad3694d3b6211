/*
 * Serves parameters and overrides from two separate maps through one shared lookup and one shared
 * store, so both treat null alike.
 */
#include "conversion/map_context.h"

namespace vexa {

namespace {

VXAttributePtr find(const std::map<std::string, VXAttributePtr>& map, const std::string& name) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : it->second;
}

void store(std::map<std::string, VXAttributePtr>& map, const std::string& name,
           VXAttributePtr value) {
  // Null erases the entry, so the setters never leave a null value behind.
  if (value) {
    map[name] = std::move(value);
  } else {
    map.erase(name);
  }
}

}  // namespace

VXAttributePtr VXMapContext::getParameterValue(const std::string& name) {
  return find(parameters, name);
}

VXAttributePtr VXMapContext::getOverrideValue(const std::string& name) {
  return find(overrides, name);
}

bool VXMapContext::hasOverrideValue(const std::string& name) {
  // Tests the pointer rather than the key, so a null put straight into the public map counts as no
  // override.
  return find(overrides, name) != nullptr;
}

void VXMapContext::setParameter(const std::string& name, VXAttributePtr value) {
  store(parameters, name, std::move(value));
}

void VXMapContext::setOverride(const std::string& name, VXAttributePtr value) {
  store(overrides, name, std::move(value));
}

}  // namespace vexa
