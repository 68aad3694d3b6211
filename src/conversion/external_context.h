// How the engine asks its host for parameter values and overrides. The
// engine never owns a context; it must outlive every job that holds it.
// Implementations must allow concurrent reads.
#pragma once

#include <string>

#include "attribute/attribute.h"

namespace vexa {

class VXExternalContext {
 public:
  virtual ~VXExternalContext() = default;
  // The host's value of a definition parameter, null when it has none.
  virtual VXAttributePtr getParameterValue(const std::string& name) = 0;
  // The stored override, null when none.
  virtual VXAttributePtr getOverrideValue(const std::string& name) = 0;
  // True when an override of that name is stored and not null.
  virtual bool hasOverrideValue(const std::string& name) = 0;
};

}  // namespace vexa
