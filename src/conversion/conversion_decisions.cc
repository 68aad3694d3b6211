// What a matched plan implies: output extensions, whether streams are
// re-encoded, and which tool families read the source and write the output.
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "base/diagnostics.h"
#include "conversion/conversion.h"

namespace vexa {

namespace {

// The target container type, "" when there is no target or it names none.
std::string targetContainerType(const VXAttributeMap* target) {
  if (!target) return "";
  VXAttributePtr type = target->get("container_type");
  return type ? type->stringValue() : "";
}

// The encoder attribute of a codec: the flavour form first when asked for.
VXAttributePtr encoderAttribute(const VXCodec& codec, const std::string& base,
                                const std::string& flavour, bool useFlavour) {
  // The flavoured name is the base, a dash and the flavour, so base acodec with flavour x asks for
  // acodec-x first. A codec without that attribute falls back to the plain one; null means it has
  // neither.
  if (useFlavour && !flavour.empty()) {
    if (VXAttributePtr attribute = codec.getAttribute(base + "-" + flavour)) return attribute;
  }
  return codec.getAttribute(base);
}

}  // namespace

std::string VXConversion::helperFlavour(const VXCodec& target, VXAudioInfo& audio) const {
  VXContainerPtr container = pDefinition->match_container(getExtension());
  VXAttributePtr encoder = container ? container->getEncoder() : nullptr;
  if (!encoder) return "";
  std::string family = encoder->stringValue();
  std::string deep = family + "_24";
  if (audio.hasProperty("samplesize") && audio.getSampleSize() > 16 &&
      target.getAttribute("acodec-" + deep))
    return deep;
  return target.getAttribute("acodec-" + family) ? family : "";
}

std::string VXConversion::getSourceExtension() const { return sources[0]->getContainerType(); }

std::string VXConversion::getExtension() const {
  std::string ct = targetContainerType(containerTarget);
  return ct.empty() || ct == "copy" ? getSourceExtension() : ct;
}

// Differs from getExtension only where the definition has a working extension for the target type.
// A copied container returns before that lookup, so the source's own extension is never mapped.
std::string VXConversion::getWorkingExtension() const {
  std::string ct = targetContainerType(containerTarget);
  if (ct.empty() || ct == "copy") return getSourceExtension();
  std::string working = pDefinition->getContainerWorkingExtension(ct);
  return working.empty() ? ct : working;
}

bool VXConversion::needsConversion() {
  if (!bMatched || !containerTarget) return false;
  std::string ct = targetContainerType(containerTarget);
  if (!ct.empty() && ct != "copy" && ct != getSourceExtension()) return true;
  return needsStreamConversion(true, true);
}

bool VXConversion::needsStreamConversion(bool audio, bool video) {
  for (size_t k = 0; k < streamTypes.size(); ++k) {
    const VXConversionRulePair* rule = streamRules[k];
    if (!rule) continue;
    VXMediaInfoPtr media = movieInfo(streamSources[k]);
    if (!media) continue;
    int index = streamIndexes[k];
    // Each target asks exactly what the argument builder will decide, so a
    // copy target that must be re-encoded (a limit the source exceeds, a
    // rotation, an override) counts as a conversion here too.
    if (audio && streamTypes[k] == "audio" &&
        index < static_cast<int>(media->audioStreams.size())) {
      // The first audio target that cannot be copied settles the answer, while video looks at the
      // front target alone. A choice with an error counts as a conversion too, and subtitle slots
      // are never asked.
      for (const VXAttributeMap& target : rule->to) {
        VXCodecChoice choice = chooseCodec("audio", *media->audioStreams[index], target);
        if (!choice.copy || !choice.error.empty()) return true;
      }
    } else if (video && streamTypes[k] == "video" && index == 0 && !rule->to.empty() &&
               !media->videoStreams.empty()) {
      VXCodecChoice choice = chooseCodec("video", *media->videoStreams[0], rule->to.front());
      if (!choice.copy || !choice.error.empty()) return true;
    }
  }
  return false;
}

bool VXConversion::outputContainerHolds(const std::string& property) const {
  VXContainerPtr container = pDefinition->match_container(getExtension());
  VXAttributePtr value = container ? container->properties.get(property) : nullptr;
  return value && value->boolValue();
}

VXCodecChoice VXConversion::chooseCodec(const std::string& kind, VXInfo& stream,
                                        const VXAttributeMap& target) {
  VXCodecChoice choice;
  VXAttributePtr codec = target.get("codec");
  if (!codec) {
    choice.error = "the rule target of the " + kind + " stream names no codec";
    return choice;
  }
  if (codec->type == ATTR_FUNCTION) {
    const auto& function = static_cast<const VXAttributeFunction&>(*codec);
    choice.targetName = function.name;
    if (!function.args.empty()) choice.flavour = function.args[0];
  } else {
    choice.targetName = codec->stringValue();
  }

  std::string streamCodec = stream.getStringValue("codec");
  choice.source = pDefinition->match_codec(streamCodec);
  if (choice.targetName == "copy" && choice.source) choice.targetName = choice.source->name;
  choice.target = pDefinition->match_codec(choice.targetName);

  bool sameDefinition =
      choice.source && choice.target && choice.source->name == choice.target->name;
  choice.copy = choice.targetName == "copy" || sameDefinition;
  if (!choice.copy && kind == "audio") {
    // Audio also copies what the definition cannot tell apart.
    choice.copy = streamCodec == choice.targetName || (!choice.source && !choice.target);
  }
  if (kind == "audio" && !pipedEncoder.empty()) {
    // The helper is an implementation detail: name what the user asked for.
    choice.reason = destination + "'s encoder converts every stream";
    // The rule of a fit stream names the codec alone (it would be copied);
    // re-encoded by the helper, it is still handed over as the helper's PCM.
    if (choice.flavour.empty() && choice.target) {
      choice.flavour = helperFlavour(*choice.target, static_cast<VXAudioInfo&>(stream));
    }
  } else if (!choice.copy) {
    choice.reason = ruleReason(kind, stream, target, false);
  } else if (choice.source && kind == "video") {
    const VXCodec& codec = choice.target ? *choice.target : *choice.source;
    choice.reason =
        conversionCause(static_cast<VXVideoInfo&>(stream), target, codec, choice.flavour);
  } else if (choice.source && kind == "audio") {
    const VXCodec& codec = choice.target ? *choice.target : *choice.source;
    choice.reason =
        conversionCause(static_cast<VXAudioInfo&>(stream), target, codec, choice.flavour);
  }
  choice.copy = choice.reason.empty();

  if (choice.copy) {
    if (kind == "video" && choice.flavour == "copy" && !choice.target) {
      choice.error = "no codec definition for the copy flavour of " + choice.targetName;
    }
    return choice;
  }
  if (!choice.target) {
    choice.error = "unknown target codec " + choice.targetName + " for the " + kind + " stream";
    return choice;
  }
  const char* base = kind == "video" ? "vcodec" : kind == "audio" ? "acodec" : "scodec";
  // vcodec has no flavour form; empty or "none" is legal for it and means
  // the template carries its own codec option.
  if (!encoderAttribute(*choice.target, base, choice.flavour, kind != "video")) {
    choice.error = "codec " + choice.target->name + " has no encoder name (" + base + ")";
  }
  return choice;
}

// While pipedEncoder is set, chooseCodec finds a reason to encode every audio stream, so this has
// to be asked before a helper is recorded there. convert() clears the field, calls getEncoder and
// only then enters the piped path that sets it.
std::string VXConversion::getEncoder() {
  VXContainerPtr container = pDefinition->match_container(getExtension());
  VXAttributePtr encoder = container ? container->getEncoder() : nullptr;
  std::string family = encoder ? encoder->stringValue() : "ffmpeg";
  // The helper encoders always encode: a plan that copies every stream is
  // an ffmpeg remux, so a fit stream is neither decoded nor encoded again.
  if (family != "ffmpeg" && bMatched && !needsStreamConversion(true, true)) return "ffmpeg";
  return family;
}

std::string VXConversion::getDecoder() {
  VXContainerPtr container = pDefinition->match_container(getSourceExtension());
  VXAttributePtr decoder = container ? container->getDecoder() : nullptr;
  if (!decoder) return "ffmpeg";
  std::string selected = selectDecoder(decoder->stringValue());
  return selected.empty() ? "ffmpeg" : selected;
}

// Takes the first candidate that fits. For the list a(x1:y?),b a source codec y2 selects a and zzz
// selects b, since a name without brackets accepts any codec and ends the search. Only the main
// file's first video stream is compared.
std::string VXConversion::selectDecoder(const std::string& spec) {
  if (sources[0]->videoStreams.empty()) return "";
  std::vector<std::string> candidates;
  boost::split(candidates, spec, boost::is_any_of(", "), boost::token_compress_on);
  for (const std::string& candidate : candidates) {
    diagPrintf("Checking %s\n", candidate.c_str());
    size_t open = candidate.find('(');
    if (open == std::string::npos) return candidate;
    // For ab(cd) the size is 6 and open is 2, so two characters from position 3 are taken, giving
    // cd. The size test keeps the unsigned subtraction from wrapping when nothing follows the
    // opening bracket.
    std::string name = candidate.substr(0, open);
    // The list is taken to end with the closing bracket.
    std::string list =
        candidate.size() >= open + 2 ? candidate.substr(open + 1, candidate.size() - open - 2) : "";
    diagPrintf("params = (%s)\n", list.c_str());
    std::vector<std::string> codes;
    boost::split(codes, list, boost::is_any_of(":"), boost::token_compress_on);
    for (const std::string& code : codes) {
      std::string codec = sources[0]->videoStreams[0]->getCodec();
      diagPrintf("Checking Codec %s == %s\n", codec.c_str(), code.c_str());
      if (decoderMatchCodec(code, codec)) return name;
    }
  }
  return "";
}

// Compares the parts before the first bracket, so abc(1) equals abc(2) and plain abc. A text that
// starts with a bracket is kept whole, as cutting it would leave nothing to compare.
bool codecsMatch(const std::string& a, const std::string& b) {
  auto cut = [](const std::string& text) {
    size_t open = text.find('(');
    return open == std::string::npos || open == 0 ? text : text.substr(0, open);
  };
  return cut(a) == cut(b);
}

// Wildcards count only in the pattern and stand for exactly one character: a.c? fits abcd but not
// abc. The length test also keeps the index within codec.
bool decoderMatchCodec(const std::string& pattern, const std::string& codec) {
  if (pattern.size() != codec.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '.' && pattern[i] != '?' && pattern[i] != codec[i]) return false;
  }
  return true;
}

}  // namespace vexa
