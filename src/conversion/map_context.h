// A VXExternalContext backed by two plain maps: parameter values and
// overrides. For tests and simple hosts. Fill it before the jobs that use
// it run; afterwards it is only read, from any number of threads.
#pragma once

#include <map>
#include <string>

#include "conversion/external_context.h"

namespace vexa {

class VXMapContext : public VXExternalContext {
 public:
  VXAttributePtr getParameterValue(const std::string& name) override;
  VXAttributePtr getOverrideValue(const std::string& name) override;
  bool hasOverrideValue(const std::string& name) override;

  // Convenience setters; a null value removes the entry.
  void setParameter(const std::string& name, VXAttributePtr value);
  void setOverride(const std::string& name, VXAttributePtr value);

  std::map<std::string, VXAttributePtr> parameters;
  std::map<std::string, VXAttributePtr> overrides;
};

}  // namespace vexa
