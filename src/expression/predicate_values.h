// The value provider an expression is evaluated against.
#pragma once

#include <string>

#include "attribute/attribute.h"

namespace vexa {

class VXPredicateValues {
 public:
  // The media value called `name`, or null.
  virtual VXAttributePtr getLeft(const std::string& name) = 0;
  // A fresh comparable value for a rule's right-hand attribute, or null.
  virtual VXAttributePtr getRight(const VXAttribute* attribute) = 0;

 protected:
  ~VXPredicateValues() = default;  // never destroyed through this interface
};

}  // namespace vexa
