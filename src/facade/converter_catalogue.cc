// The destination catalogue and the facade's parameter context.
#include <algorithm>
#include <charconv>

#include "base/diagnostics.h"
#include "conversion/tag_keys.h"
#include "facade/converter_interface_impl.h"
#include "facade/definition_loader.h"

namespace vexa {
namespace {

// Null means the property is not set, which differs from a property set to an empty text.
std::optional<std::string> propertyOf(const std::string& name, const std::string& code) {
  VXAttributePtr value = processDefinition().destinationPropertiesFor(code).get(name);
  if (!value) return std::nullopt;
  return value->stringValue();
}

}  // namespace

int ConverterInterface::destinationCount() {
  return static_cast<int>(processDefinition().destinations.size());
}

std::string ConverterInterface::destinationAt(int index) {
  const std::vector<std::string>& list = processDefinition().destinations;
  // Both bounds are checked as int, so a negative index is caught rather than turned into a huge
  // unsigned one.
  if (index < 0 || index >= static_cast<int>(list.size())) return "";
  return list[index];
}

std::optional<std::string> ConverterInterface::destinationNameFor(const std::string& code) {
  std::optional<std::string> name = propertyOf("name", code);
  // The warning is only logged; the caller still gets the null and chooses its own fallback.
  if (!name) logPrintf("Warning: No name for destination %s", code.c_str());
  return name;
}

std::optional<std::string> ConverterInterface::destinationDescriptionFor(const std::string& code) {
  std::optional<std::string> description = propertyOf("description", code);
  if (!description) logPrintf("Warning: No description for destination %s", code.c_str());
  return description;
}

std::optional<std::string> ConverterInterface::destinationProperty(const std::string& name,
                                                                   const std::string& code) {
  return propertyOf(name, code);
}

std::vector<std::string> ConverterInterface::destinationPropertyNames(const std::string& code) {
  std::vector<std::string> names;
  for (const auto& [name, value] : processDefinition().destinationPropertiesFor(code).entries) {
    names.push_back(name);
  }
  return names;
}

// The namespace must be spelled out: inside this class the bare name finds the member itself,
// which would call itself forever.
std::vector<std::string> ConverterInterface::overrideNames() { return vexa::overrideNames(); }

std::vector<std::string> ConverterInterface::metadataKeys() {
  // Sorts a copy, so the shared table keeps its own order.
  std::vector<std::string> keys(std::begin(kTagKeys), std::end(kTagKeys));
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::optional<std::string> ConverterInterface::codecNameFor(const std::string& reported) {
  VXCodecPtr codec = processDefinition().match_codec(reported);
  if (!codec) return std::nullopt;
  return codec->name;
}

bool ConverterInterfaceImpl::fastStartFor(const std::string& destination) const {
  // The host's choice comes first, and an explicit false counts as a choice; the destination's
  // property decides only when the host has set nothing.
  if (bUseFastStart) return *bUseFastStart;
  VXAttributePtr value = processDefinition().destinationPropertiesFor(destination).get("faststart");
  return value && value->boolValue();
}

void ConverterInterfaceImpl::setOverride(const std::optional<std::string>& value,
                                         const std::string& name) {
  // No value is passed on as a null attribute, whereas an empty string is passed on as a real,
  // empty value.
  context.setOverrideValue(name, value ? std::make_shared<VXAttributeString>(*value) : nullptr);
}

void ConverterInterfaceImpl::setOverride(double value, const std::string& name) {
  // The shortest text that reads back as the same number: 2 is "2", 0.5 "0.5".
  char text[64];
  // to_chars ignores the locale, so the decimal sign stays a point. The shortest form of a double
  // takes at most 24 characters, so the buffer cannot run out.
  auto result = std::to_chars(text, text + sizeof(text), value);
  // to_chars writes no terminating zero, hence the explicit end. The string argument selects the
  // other overload, so this does not recurse.
  setOverride(std::string(text, result.ptr), name);
}

}  // namespace vexa
