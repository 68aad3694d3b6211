/*
 * Answers look-ups from in-memory maps and, for parameters alone, from the preference store. A
 * parameter look-up stops at its first hit: `parameters`, then `standing`, then the store, which
 * is consulted only when both maps miss. Overrides live in a map of their own that parameter
 * look-ups never touch.
 */
#include "facade/my_context.h"

#include <variant>

#include "base/diagnostics.h"
#include "vexa/preferences.h"

namespace vexa {

VXAttributePtr MyContext::getParameterValue(const std::string& name) {
  logPrintf("ConverterInterface:: getParamterValue: %s", name.c_str());
  if (VXAttributePtr own = parameters.get(name)) return own;
  if (VXAttributePtr kept = standing.get(name)) return kept;
  std::optional<PreferenceValue> value = getPreference(name);
  if (!value) return nullptr;
  if (const double* number = std::get_if<double>(&*value)) {
    // Going through float drops digits: a stored 0.1 comes out as about 0.100000001.
    return std::make_shared<VXAttributeNumber>(static_cast<double>(static_cast<float>(*number)));
  }
  // getPreference gives booleans as 1.0 or 0.0, so what is left here is a string; another kind of
  // value would make std::get throw.
  return std::make_shared<VXAttributeString>(std::get<std::string>(*value));
}

bool MyContext::isAskedParameter(const std::string& name) {
  return parameters.get(name) != nullptr;
}

VXAttributePtr MyContext::getOverrideValue(const std::string& name) { return overrides.get(name); }

bool MyContext::hasOverrideValue(const std::string& name) { return overrides.hasAttribute(name); }

void MyContext::setOverrideValue(const std::string& name, VXAttributePtr value) {
  if (value) {
    overrides.set(name, std::move(value));
  } else {
    overrides.erase(name);
  }
}

void MyContext::clearOverrides() { overrides = VXAttributeMap(); }

void MyContext::setStandingValue(const std::string& name, VXAttributePtr value) {
  if (value) {
    standing.set(name, std::move(value));
  } else {
    standing.erase(name);
  }
}

void MyContext::setParameterValue(const std::string& name, VXAttributePtr value) {
  if (value) {
    parameters.set(name, std::move(value));
  } else {
    parameters.erase(name);
  }
}

}  // namespace vexa
