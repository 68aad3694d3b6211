// The knobs of a destination: definition parameters (quality, speed,
// max-size, audio-bitrate, audio-channels ...) that the destination lists
// in its "params" property. The host's value counts only for a
// destination that takes the parameter; otherwise the definition's default
// does, so a stored preference cannot reach a destination that has no use
// for it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "conversion/conversion.h"

namespace vexa {

std::string argumentText(const VXAttribute& value) {
  if (value.type == ATTR_NUMBER) {
    double number = value.numberValue();
    if (number == std::floor(number) && std::fabs(number) < 1e15) {
      return std::to_string(static_cast<long long>(number));
    }
  }
  return value.stringValue();
}

std::vector<std::string> parameterList(const std::string& text) {
  std::vector<std::string> parts;
  boost::split(parts, text, boost::is_any_of(" ,\t"), boost::token_compress_on);
  parts.erase(std::remove(parts.begin(), parts.end(), std::string()), parts.end());
  return parts;
}

bool VXConversion::destinationTakes(const std::string& name) const {
  VXAttributePtr list = pDefinition->destinationPropertiesFor(destination).get("params");
  if (!list) return false;
  std::vector<std::string> names = parameterList(list->stringValue());
  return std::find(names.begin(), names.end(), name) != names.end();
}

VXAttributePtr VXConversion::hostParameterValue(const std::string& name) const {
  if (!pContext || !pDefinition->match_parameter(name) || !destinationTakes(name)) return nullptr;
  VXAttributePtr value = pContext->getParameterValue(name);
  if (!value || value->stringValue().empty()) return nullptr;
  return value;
}

VXAttributePtr VXConversion::parameterValue(const std::string& name) const {
  if (VXAttributePtr host = hostParameterValue(name)) return host;
  VXParameterPtr parameter = pDefinition->match_parameter(name);
  return parameter ? parameter->getDefaultAsAttribute() : nullptr;
}

bool VXConversion::replace_parameter_arg(const std::string& token, const VXCodec* codec,
                                         std::string& out) const {
  std::string name;
  std::string unused;
  parse_parameter(token, name, unused);
  if (!pDefinition->match_parameter(name)) return false;
  VXAttributePtr value = parameterValue(name);
  out = value ? argumentText(*value) : "";
  // Each encoder has its own scale: the codec maps the shared value.
  if (VXAttributePtr mapped = codec ? codec->getAttribute(name + "-" + out) : nullptr) {
    out = argumentText(*mapped);
  }
  return true;
}

bool VXConversion::maxSizeBox(int& longSide, int& shortSide) const {
  VXAttributePtr value = hostParameterValue("max-size");
  if (!value) return false;
  int a = 0;
  int b = 0;
  int read = std::sscanf(value->stringValue().c_str(), "%dx%d", &a, &b);
  if (read == 1 && a > 0) {
    // A height alone bounds the shorter side: "720" is 720p either way up.
    longSide = kUnboundedSide;
    shortSide = a;
    return true;
  }
  if (read != 2 || a <= 0 || b <= 0) return false;
  longSide = std::max(a, b);
  shortSide = std::min(a, b);
  return true;
}

}  // namespace vexa
