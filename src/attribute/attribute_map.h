// An ordered map from property name to shared attribute: every property
// block of the definition, every rule target and the host's overrides.
// Copies share their attribute objects.
#pragma once

#include <map>
#include <string>

#include "attribute/attribute.h"

namespace vexa {

class VXAttributeMap {
 public:
  // The attribute under `name`, null when absent. Never inserts.
  VXAttributePtr get(const std::string& name) const;
  void set(const std::string& name, VXAttributePtr value);
  void erase(const std::string& name);
  // True when `name` is present with a non-null attribute.
  bool hasAttribute(const std::string& name) const;
  bool empty() const { return entries.empty(); }
  size_t size() const { return entries.size(); }
  // name=value entries joined with ",", "NULL" for a null attribute.
  std::string dump() const;

  std::map<std::string, VXAttributePtr> entries;
};

}  // namespace vexa
