/*
 * Turns the rules that serve one destination code into short lists of containers, codecs and
 * limits. Control runs from rule to pair to target in definition order, and every target adds to
 * one shared summary. A codec is filed as copied or encoded by comparing the target with the
 * codecs that the pair's own condition asks for. Only the definition is consulted, so the result
 * describes what the rules allow and not what happens to a particular file.
 */
#include "definition/destination_summary.h"

#include <algorithm>
#include <cstdlib>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "definition/conversion_rule.h"

namespace vexa {
namespace {

// The linear search keeps the order of first appearance, which a sorted set would lose.
void addOnce(std::vector<std::string>& list, const std::string& item) {
  if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end()) {
    list.push_back(item);
  }
}

// The codec names a "from" expression asks for with codec = NAME.
void codecsAskedFor(const VXExpression* node, std::vector<std::string>& codecs) {
  // Ends the recursion: leaves have no operands and a unary node has no left one.
  if (!node) return;
  if (node->op == EXPR_NOT) return;  // a codec it must not be is not one it takes
  const VXPredicate* p = node->predicate.get();
  // Only equality with a string names a codec. AND and OR are walked alike, so codec = h264 OR
  // codec = hevc yields both names.
  if (p && p->left == "codec" && p->op == PRED_EQ && p->right && p->right->type == ATTR_STRING) {
    addOnce(codecs, p->right->stringValue());
  }
  codecsAskedFor(node->left.get(), codecs);
  codecsAskedFor(node->right.get(), codecs);
}

// One null result covers a missing value and a value that is no function. The pointer is borrowed
// and does not keep the attribute alive.
const VXAttributeFunction* functionOf(const VXAttributePtr& value) {
  return value && value->type == ATTR_FUNCTION ? static_cast<const VXAttributeFunction*>(&*value)
                                               : nullptr;
}

// The limits a codec's template sets: the channel bound of $channels(a,b)
// and a -maxrate cap.
void templateLimits(const VXCodec& codec, const std::string& flavour,
                    std::vector<std::string>& limits) {
  VXAttributePtr text = codec.getAttribute("ffmpeg", flavour);
  if (!text) return;
  std::vector<std::string> tokens;
  // Compressing runs of blanks matters below, where the token after -maxrate must be its value and
  // not an empty string.
  boost::split(tokens, text->stringValue(), boost::is_any_of(" \t"), boost::token_compress_on);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    size_t comma = t.find(',');
    // For "$channels(2,6)" the comma is at 11 and atoi reads "6)", stopping at the bracket: "audio
    // at most 6 channels".
    if (t.rfind("$channels(", 0) == 0 && comma != std::string::npos) {
      addOnce(limits,
              "audio at most " + std::to_string(std::atoi(t.c_str() + comma + 1)) + " channels");
    }
    // The prefix test also takes "-maxrate:v". With "-maxrate 8M" the text is "video at most
    // 8Mbit/s"; an option that ends the template has no value and is skipped.
    if (t.rfind("-maxrate", 0) == 0 && i + 1 < tokens.size()) {
      addOnce(limits, "video at most " + tokens[i + 1] + "bit/s");
    }
  }
}

void summarizeTarget(const VXDefinition& definition, const VXConversionRulePair& pair,
                     const VXAttributeMap& target, VXDestinationSummary& summary) {
  if (pair.type == "container") {
    VXAttributePtr type = target.get("container_type");
    if (type && type->type != ATTR_WILDCARD) addOnce(summary.containers, type->stringValue());
    return;
  }
  VXAttributePtr codec = target.get("codec");
  if (!codec) return;
  const VXAttributeFunction* function = functionOf(codec);
  std::string name = function ? function->name : codec->stringValue();
  std::string flavour = function && !function->args.empty() ? function->args[0] : "";
  std::vector<std::string> asked;
  codecsAskedFor(pair.from.get(), asked);
  VXAttributePtr force = target.get("force");
  bool forced = force && force->boolValue();
  if (name == "copy") {
    // "copy" does not say which codec comes out, so the names are taken from the condition; a
    // condition that names none adds nothing.
    for (const std::string& c : asked) addOnce(summary.copies[pair.type], c);
  } else if (!forced && std::find(asked.begin(), asked.end(), name) != asked.end()) {
    addOnce(summary.copies[pair.type], name);  // copied when it fits, else converted
  } else {
    // Reached when the target forces an encode or when the condition does not ask for this codec.
    addOnce(summary.encodes[pair.type], name);
  }
  if (const VXAttributeFunction* size = functionOf(target.get("size"))) {
    if (size->name == "limit" && !size->args.empty()) {
      // A single argument bounds both sides: limit(1280) gives 1280x1280, limit(1920,1080) gives
      // 1920x1080.
      const std::string& shorter = size->args.size() > 1 ? size->args[1] : size->args[0];
      addOnce(summary.limits, "video at most " + size->args[0] + "x" + shorter);
    }
  }
  if (const VXAttributeFunction* fps = functionOf(target.get("fps"))) {
    if (fps->name == "limit" && !fps->args.empty()) {
      addOnce(summary.limits, "video at most " + fps->args[0] + " frames per second");
    }
  }
  // Only a plain number is listed; a function or wildcard states no fixed rate.
  if (VXAttributePtr bits = target.get("bits"); bits && bits->type == ATTR_NUMBER) {
    addOnce(summary.limits,
            "audio at " + std::to_string(static_cast<long>(bits->numberValue())) + " bit/s");
  }
  if (name != "copy") {
    if (VXCodecPtr definitionCodec = definition.match_codec(name)) {
      templateLimits(*definitionCodec, flavour, summary.limits);
    }
  }
}

}  // namespace

VXDestinationSummary summarizeDestination(const VXDefinition& definition, const std::string& code) {
  VXDestinationSummary summary;
  for (const VXConversionRulePtr& rule : definition.rules) {
    // Several rules may serve one code; what they repeat is listed once.
    if (!rule->appliesTo(code)) continue;
    for (const VXConversionRulePairPtr& pair : rule->pairs) {
      for (const VXAttributeMap& target : pair->to) {
        summarizeTarget(definition, *pair, target, summary);
      }
    }
  }
  return summary;
}

}  // namespace vexa
