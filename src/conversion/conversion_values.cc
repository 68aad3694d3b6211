/*
 * Supplies both sides of a rule comparison: getLeft reads the job or the element under test, and
 * getRight reduces the rule's own attribute to something comparable. Null from either means there
 * is no value to compare. The definition and context pointers are taken from the job at
 * construction, so the job must be valid by then and outlive this object.
 */
#include "conversion/conversion_values.h"

#include "base/diagnostics.h"
#include "conversion/conversion.h"

namespace vexa {

VXConversionValues::VXConversionValues(std::string type, VXInfo* info, VXConversion* conversion)
    : conversion(conversion),
      definition(conversion->pDefinition),
      context(conversion->pContext),
      type(std::move(type)),
      info(info) {}

// The order of the tests matters: destination, container_type and size are worked out before the
// property check, because the element need not hold properties of those names.
VXAttributePtr VXConversionValues::getLeft(const std::string& name) {
  if (name == "destination") return std::make_shared<VXAttributeString>(conversion->destination);
  if (name == "container_type") {
    // Always the main file's container, whatever element is under test.
    std::string text = conversion->sources[0]->getContainerType();
    // Text that matches no container is kept as it was read, so a rule can still compare against
    // it.
    if (VXContainerPtr container = definition->match_container(text)) text = container->name;
    return std::make_shared<VXAttributeString>(text);
  }
  // A 1920 by 1080 stream yields "1920x1080". With either dimension absent, the name falls through
  // and ends as null.
  if (name == "size" && info->hasProperty("width") && info->hasProperty("height")) {
    // The coded dimensions, so "size" compares by area in rules.
    return std::make_shared<VXAttributeString>(
        formatString("%dx%d", info->getIntValue("width"), info->getIntValue("height")));
  }
  // An absent property ends here as null, so it is not mistaken for a real 0 or empty text below.
  if (!info->hasProperty(name)) return nullptr;
  if (name == "codec") {
    std::string text = info->getStringValue("codec");
    if (VXCodecPtr codec = definition->match_codec(text)) text = codec->name;
    return std::make_shared<VXAttributeString>(text);
  }
  if (name == "width" || name == "height" || name == "samplerate" || name == "bitrate" ||
      name == "samplesize" || name == "channels" || name == "bitdepth") {
    return std::make_shared<VXAttributeNumber>(info->getIntValue(name));
  }
  // Read as a double, since a rate such as 23.976 would lose its fraction as an integer.
  if (name == "fps") return std::make_shared<VXAttributeNumber>(info->getDoubleValue(name));
  if (name == "interlaced") {
    return std::make_shared<VXAttributeNumber>(info->getBoolValue(name) ? 1.0 : 0.0);
  }
  if (name == "profile" || name == "chroma" || name == "transfer" || name == "primaries") {
    return std::make_shared<VXAttributeString>(info->getStringValue(name));
  }
  return nullptr;
}

VXAttributePtr VXConversionValues::getRight(const VXAttribute* attribute) {
  if (!attribute) return nullptr;
  switch (attribute->type) {
    case ATTR_NUMBER:
      return std::make_shared<VXAttributeNumber>(attribute->numberValue());
    case ATTR_STRING:
      return std::make_shared<VXAttributeString>(attribute->stringValue());
    case ATTR_FUNCTION: {
      const auto* function = static_cast<const VXAttributeFunction*>(attribute);
      // Only ifmatch with exactly one argument is evaluated, to 1 or 0; other functions have no
      // value.
      if (function->name != "ifmatch" || function->args.size() != 1) return nullptr;
      return std::make_shared<VXAttributeNumber>(conversion->isMatched(function->args[0]) ? 1.0
                                                                                          : 0.0);
    }
    case ATTR_PARAMETER: {
      const auto* reference = static_cast<const VXAttributeParameter*>(attribute);
      VXParameterPtr parameter = definition->match_parameter(reference->name);
      if (!parameter) return nullptr;
      // The host's value wins over the definition's default, and is looked up under the matched
      // parameter's name rather than the rule's spelling.
      if (context) {
        if (VXAttributePtr value = context->getParameterValue(parameter->name)) return value;
      }
      return parameter->getDefaultAsAttribute();
    }
    case ATTR_WILDCARD:
      return std::make_shared<VXAttributeWildcard>();
  }
  return nullptr;
}

}  // namespace vexa
