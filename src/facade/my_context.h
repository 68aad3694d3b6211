// The facade's parameter context: definition parameters are answered from
// the values the host set on its facade, else from the host's preference
// store (vexa/preferences.h); overrides from a map the host fills through
// its facade.
//
// Thread-safety: getParameterValue may be called from any thread. The
// override map has no lock: it is changed only by the host between
// operations and read by the engine during a match or conversion.
#pragma once

#include <string>

#include "attribute/attribute_map.h"
#include "conversion/external_context.h"

namespace vexa {

class MyContext : public VXExternalContext {
 public:
  MyContext() = default;
  MyContext(const MyContext&) = delete;
  MyContext& operator=(const MyContext&) = delete;

  // The host's value set with setParameterValue, else a number preference
  // as a number attribute (read as a single-precision
  // float), a text preference as a string attribute, null otherwise.
  VXAttributePtr getParameterValue(const std::string& name) override;
  // Only the facade's own values: a stored preference is not asked for.
  bool isAskedParameter(const std::string& name) override;
  VXAttributePtr getOverrideValue(const std::string& name) override;
  bool hasOverrideValue(const std::string& name) override;

  // A null value removes the entry; any other replaces it.
  void setOverrideValue(const std::string& name, VXAttributePtr value);
  void clearOverrides();
  // The facade's own value of a definition parameter; null removes it.
  void setParameterValue(const std::string& name, VXAttributePtr value);
  // A standing value, answered after the facade's own and before the
  // preferences, never asked for; null removes it.
  void setStandingValue(const std::string& name, VXAttributePtr value);

 private:
  VXAttributeMap overrides;
  VXAttributeMap parameters;
  VXAttributeMap standing;
};

}  // namespace vexa
