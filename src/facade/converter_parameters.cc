// The destinations' parameters as the facade shows them to hosts, and the
// facade's own parameter values.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "conversion/conversion.h"
#include "conversion/quantities.h"
#include "definition/destination_summary.h"
#include "facade/converter_interface_impl.h"
#include "facade/definition_loader.h"

namespace vexa {
namespace {

std::string joined(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& item : list) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// WIDTHxHEIGHT or HEIGHT, positive whole numbers.
bool isBox(const std::string& value) {
  int a = 0;
  int b = 0;
  char rest = 0;
  // The trailing %c catches leftovers. "1280x720" fills two fields and passes; "1280x720p" fills
  // three here, and the second pattern then reads 1280 and 'x', a count of 2 where 1 is needed, so
  // it is refused. "720" stops at one field here and passes below.
  if (std::sscanf(value.c_str(), "%dx%d%c", &a, &b, &rest) == 2) return a > 0 && b > 0;
  return std::sscanf(value.c_str(), "%d%c", &a, &rest) == 1 && a > 0;
}

// The whole of `text` as a finite number.
std::optional<double> numberIn(const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comparing `end` with the end of the text refuses "20x", and empty text fails with an error
  // code. from_chars also accepts "inf" and "nan", which no range check could judge sensibly,
  // hence isfinite.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string numberText(double value) {
  char text[32];
  // %g keeps at most six significant digits and drops trailing zeros, so 51.0 is shown as "51" and
  // 0.5 as "0.5".
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

// Gives one scale for each video encoder of the destination whose codec has a "<name>-scale"
// attribute of exactly two bounds. Other encoders are passed over without an error, so the result
// can be shorter than the encoder list, or empty.
std::vector<ParameterScale> ConverterInterface::parameterScales(const std::string& code,
                                                                const std::string& name) {
  std::vector<ParameterScale> scales;
  // Only the presence of the "scale" property counts here; its text is not read.
  if (!parameterProperty("scale", name)) return scales;
  const VXDefinition& definition = processDefinition();
  std::vector<std::string> values = parameterList(parameterProperty("values", name).value_or(""));
  DestinationSummary summary = destinationSummary(code);
  for (const std::string& codecName : summary.encodes["video"]) {
    VXCodecPtr codec = definition.match_codec(codecName);
    VXAttributePtr range = codec ? codec->getAttribute(name + "-scale") : nullptr;
    if (!range) continue;
    // The bounds are taken in the order written, first as lowest and second as highest; nothing
    // sorts them, and parameterValueError compares against them as they stand.
    std::vector<std::string> bounds = parameterList(range->stringValue());
    if (bounds.size() != 2) continue;
    ParameterScale scale{
        codec->name, std::atof(bounds[0].c_str()), std::atof(bounds[1].c_str()), {}};
    for (const std::string& value : values) {
      // For a parameter "quality" with the value "high" this looks up "quality-high". A value the
      // codec has no attribute for gets no entry in `levels`.
      if (VXAttributePtr level = codec->getAttribute(name + "-" + value)) {
        scale.levels[value] = argumentText(*level);
      }
    }
    scales.push_back(std::move(scale));
  }
  return scales;
}

DestinationSummary ConverterInterface::destinationSummary(const std::string& code) {
  VXDestinationSummary found = summarizeDestination(processDefinition(), code);
  // The braces fill the members by position, so this order must follow the order of declaration in
  // DestinationSummary.
  return {found.containers, found.copies, found.encodes, found.limits};
}

std::vector<std::string> ConverterInterface::destinationParameters(const std::string& code) {
  VXAttributePtr list = processDefinition().destinationPropertiesFor(code).get("params");
  return list ? parameterList(list->stringValue()) : std::vector<std::string>();
}

std::vector<std::string> ConverterInterface::parameterPropertyNames(const std::string& name) {
  std::vector<std::string> names;
  if (VXParameterPtr parameter = processDefinition().match_parameter(name)) {
    for (const auto& [property, value] : parameter->properties.entries) names.push_back(property);
  }
  return names;
}

// An unknown parameter and a known one without the property both give none. Callers rely on that:
// parameterScales uses it as a flag, and a comparison with text such as "box" is simply false.
std::optional<std::string> ConverterInterface::parameterProperty(const std::string& property,
                                                                 const std::string& name) {
  VXParameterPtr parameter = processDefinition().match_parameter(name);
  VXAttributePtr value = parameter ? parameter->properties.get(property) : nullptr;
  if (!value) return std::nullopt;
  return argumentText(*value);
}

// Returns none when the value is acceptable, else a sentence for the host. The checks run in order
// and the first failure wins; a parameter with both "values" and "form" must pass both.
std::optional<std::string> ConverterInterface::parameterValueError(const std::string& code,
                                                                   const std::string& name,
                                                                   const std::string& value) {
  std::vector<std::string> taken = destinationParameters(code);
  if (std::find(taken.begin(), taken.end(), name) == taken.end()) {
    return "destination " + code + " takes no parameter " + name +
           (taken.empty() ? " (it takes none)" : " (it takes " + joined(taken) + ")");
  }
  if (std::optional<std::string> values = parameterProperty("values", name)) {
    std::vector<std::string> accepted = parameterList(*values);
    std::vector<ParameterScale> scales = parameterScales(code, name);
    std::optional<double> number = numberIn(value);
    // With scales of 0 to 51 and 0 to 63, "40" passes, "55" is refused by the first, and a word is
    // looked up in the list. Without scales a number gets no special treatment and must stand in
    // the list as written.
    if (number && !scales.empty()) {
      // A number must lie on the scale of every encoder the destination uses.
      for (const ParameterScale& scale : scales) {
        // Both bounds belong to the scale.
        if (*number < scale.lowest || *number > scale.highest) {
          return name + " " + value + " is off the scale of " + scale.codec + " (" +
                 numberText(scale.lowest) + " to " + numberText(scale.highest) + ")";
        }
      }
    } else if (std::find(accepted.begin(), accepted.end(), value) == accepted.end()) {
      std::string numbers;
      for (const ParameterScale& scale : scales) {
        numbers += (numbers.empty() ? ", or a number from " : " or ") + numberText(scale.lowest) +
                   " to " + numberText(scale.highest) + " for " + scale.codec;
      }
      return name + " cannot be \"" + value + "\" (it takes " + joined(accepted) + numbers + ")";
    }
  }
  if (parameterProperty("form", name) == "box" && !isBox(value)) {
    return name + " cannot be \"" + value + "\" (it takes WIDTHxHEIGHT or HEIGHT, such as " +
           "1280x720 or 720)";
  }
  if (parameterProperty("form", name) == "rate" && !parseBitRate(value)) {
    return name + " cannot be \"" + value + "\" (it takes a bit rate such as 2500k or 2.5M)";
  }
  if (parameterProperty("form", name) == "size" && !parseByteSize(value)) {
    return name + " cannot be \"" + value +
           "\" (it takes a size such as 700M or 4.7G: K, M, G count in thousands, KiB, MiB, " +
           "GiB in 1024s)";
  }
  return std::nullopt;
}

void ConverterInterfaceImpl::setParameter(const std::optional<std::string>& value,
                                          const std::string& name) {
  // No value is passed on as a null attribute, which keeps it distinct from an empty string: that
  // arrives as an attribute with empty text.
  context.setParameterValue(name, value ? std::make_shared<VXAttributeString>(*value) : nullptr);
}

void ConverterInterfaceImpl::setStandingParameter(const std::optional<std::string>& value,
                                                  const std::string& name) {
  context.setStandingValue(name, value ? std::make_shared<VXAttributeString>(*value) : nullptr);
}

}  // namespace vexa
