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
  // True when the value of parameter `name` is asked for with this job,
  // not a standing preference of the host's: only such a value changes a
  // stream that would otherwise be copied.
  virtual bool isAskedParameter(const std::string& name) {
    return getParameterValue(name) != nullptr;
  }
  // The stored override, null when none.
  virtual VXAttributePtr getOverrideValue(const std::string& name) = 0;
  // True when an override of that name is stored and not null.
  virtual bool hasOverrideValue(const std::string& name) = 0;
};

}  // namespace vexa
