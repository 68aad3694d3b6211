// The arguments of one output stream: copy it, or convert it with the
// target codec's template from the definition, plus its language and title.
#include <algorithm>
#include <functional>
#include <set>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "base/diagnostics.h"
#include "conversion/conversion.h"
#include "conversion/tone_map.h"

namespace vexa {

namespace {

// Cut at spaces and tabs; runs count as one and no token is empty.
std::vector<std::string> tokenize(const std::string& text) {
  std::vector<std::string> parts;
  boost::split(parts, text, boost::is_any_of(" \t"), boost::token_compress_on);
  std::vector<std::string> tokens;
  for (std::string& part : parts) {
    if (!part.empty()) tokens.push_back(std::move(part));
  }
  return tokens;
}

std::string attributeText(const VXCodec& codec, const std::string& name) {
  VXAttributePtr attribute = codec.getAttribute(name);
  return attribute ? attribute->stringValue() : "";
}

// The flavour's form of an attribute when the flavour is given and set,
// else the plain one.
std::string flavouredText(const VXCodec& codec, const std::string& name,
                          const std::string& flavour) {
  VXAttributePtr attribute = codec.getAttribute(name, flavour);
  return attribute ? attribute->stringValue() : "";
}

// Reads a property without recording it when absent.
std::string propertyText(VXInfo& info, const std::string& name) {
  return info.hasProperty(name) ? info.getStringValue(name) : "";
}

void addStreamMetadata(VXInfo& info, std::vector<std::string>& args, int index) {
  std::string language = propertyText(info, "language");
  if (!language.empty()) {
    args.push_back(VXConversion::indexParameter("-metadata:s", index));
    args.push_back("language=" + language);
  }
  // A title set empty is written empty: ffmpeg would copy the source's.
  if (info.hasProperty("title")) {
    args.push_back(VXConversion::indexParameter("-metadata:s", index));
    args.push_back("title=" + info.getStringValue("title"));
  }
}

// The codec tag the target asks for (hvc1: Apple players refuse HEVC
// tagged hev1), for a copied stream as for a converted one.
void addTag(const VXAttributeMap& target, std::vector<std::string>& args, int index) {
  if (VXAttributePtr tag = target.get("tag")) {
    args.push_back(VXConversion::indexParameter("-tag", index));
    args.push_back(tag->stringValue());
  }
}

void addCopy(std::vector<std::string>& args, int index) {
  args.push_back(VXConversion::indexParameter("-c", index));
  args.push_back("copy");
}

// The codec choice of one output stream, also into *used; false, with the
// job's errorMessage saying why, when no valid arguments can be built for it.
bool chooseOrRefuse(VXConversion& job, const char* kind, VXInfo& stream,
                    const VXAttributeMap& target, int index, VXCodecChoice& choice,
                    VXCodecChoice* used) {
  choice = job.chooseCodec(kind, stream, target);
  if (used) *used = choice;
  if (choice.error.empty()) return true;
  job.errorMessage =
      formatString("Unable to convert output stream %d: %s", index, choice.error.c_str());
  return false;
}

// A codec template's tokens as arguments: options indexed for the output
// stream, a declared parameter's "$" token by its value, any other "$" token
// by `fill` (dropped without it).
void addTemplateTokens(const VXConversion& job, const std::vector<std::string>& tokens,
                       const VXCodec* codec, int index,
                       const std::function<std::string(const std::string&)>& fill,
                       std::vector<std::string>& args) {
  for (const std::string& token : tokens) {
    std::string value;
    if (token[0] != '$') {
      args.push_back(VXConversion::indexParameter(token, index));
    } else if (job.replace_parameter_arg(token, codec, value)) {
      args.push_back(value);
    } else if (fill) {
      std::string filled = fill(token);
      // An unknown picture size: its option goes too.
      if (token == "$size" && filled.empty() && !args.empty() && args.back().starts_with("-")) {
        args.pop_back();
      } else {
        args.push_back(filled);
      }
    }
  }
}

// The codec part of an audio or subtitle stream: the copy pair, or "-c" with
// the encoder name ("acodec"/"scodec", the flavour's form first) followed by
// the template's tokens as addTemplateTokens turns them into arguments.
bool addCodecArguments(VXConversion& job, const char* kind, VXInfo& stream,
                       const VXAttributeMap& target, std::vector<std::string>& args, int index,
                       const std::function<std::string(const std::string&)>& fill,
                       VXCodecChoice* used) {
  VXCodecChoice choice;
  if (!chooseOrRefuse(job, kind, stream, target, index, choice, used)) return false;
  if (choice.copy) {
    addCopy(args, index);
    return true;
  }
  const char* encoder = std::string(kind) == "audio" ? "acodec" : "scodec";
  args.push_back(VXConversion::indexParameter("-c", index));
  args.push_back(flavouredText(*choice.target, encoder, choice.flavour));
  addTemplateTokens(job, tokenize(flavouredText(*choice.target, "ffmpeg", choice.flavour)),
                    choice.target.get(), index, fill, args);
  return true;
}

// The template without its quality: the options of the "$quality"
// placeholder, and VP9's "-b:v 0" that turns its CRF into a constant quality.
std::vector<std::string> withoutQuality(const std::vector<std::string>& tokens) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < tokens.size(); ++i) {
    bool next = i + 1 < tokens.size();
    if (next && (tokens[i + 1] == "$quality" || (tokens[i] == "-b:v" && tokens[i + 1] == "0"))) {
      ++i;
      continue;
    }
    kept.push_back(tokens[i]);
  }
  return kept;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// The job's video rate for output stream `index`, and in a two-pass run the
// codec's pass options. An option the stream's arguments from `first` on
// already give (x265's one "-x265-params") takes the values after its own.
void addRateArguments(VXConversion& job, const VXCodec& codec, int index, size_t first,
                      std::vector<std::string>& args) {
  args.push_back(VXConversion::indexParameter("-b", index));
  args.push_back(formatString("%.0f", job.videoRate));
  if (job.nVideoPass == 0 || !job.keepsPassStatistics(codec)) return;
  std::vector<std::string> tokens = tokenize(attributeText(codec, "two-pass"));
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::string option = VXConversion::indexParameter(tokens[i], index);
    std::string value = i + 1 < tokens.size() ? tokens[++i] : "";
    replaceAll(value, "$passlog", job.passLog);
    replaceAll(value, "$pass", formatString("%d", job.nVideoPass));
    auto given = std::find(args.begin() + first, args.end(), option);
    if (given != args.end() && given + 1 != args.end()) {
      *(given + 1) += ":" + value;
    } else {
      args.push_back(option);
      args.push_back(value);
    }
  }
  if (job.nVideoPass == 1) job.statisticsPass = true;
}

}  // namespace

bool VXConversion::keepsPassStatistics(const VXCodec& codec) const {
  return codec.getAttribute("two-pass") != nullptr;
}

std::string VXConversion::indexParameter(const std::string& token, int index) {
  // Never destroyed, as the other look-up tables here: a conversion may
  // still build its arguments while the host exits.
  static const auto& indexables = *new const std::set<std::string>{"-c",
                                                                   "-codec",
                                                                   "-c:a",
                                                                   "-c:v",
                                                                   "-c:s",
                                                                   "-frames",
                                                                   "-q",
                                                                   "-qscale",
                                                                   "-filter",
                                                                   "-pre",
                                                                   "-dump_attachment",
                                                                   "-r",
                                                                   "-s",
                                                                   "-size",
                                                                   "-aspect",
                                                                   "-pass",
                                                                   "-passlogfile",
                                                                   "-pix_fmt",
                                                                   "-rc_override",
                                                                   "-top",
                                                                   "-force_key_frames",
                                                                   "-copyinkf",
                                                                   "-ar",
                                                                   "-ac",
                                                                   "-sample_fmt",
                                                                   "-bsf",
                                                                   "-tag",
                                                                   "-b",
                                                                   "-ab",
                                                                   "-av",
                                                                   "-metadata:s"};
  return indexables.count(token) ? formatString("%s:%d", token.c_str(), index) : token;
}

bool VXConversion::add_video_parameters(VXVideoInfo& videoInfo, const VXAttributeMap& targetMap,
                                        std::vector<std::string>& args, int index,
                                        VXCodecChoice* used) {
  if (bNoVideo) {
    args.push_back("-vn");
    return true;
  }
  VXCodecChoice choice;
  if (!chooseOrRefuse(*this, "video", videoInfo, targetMap, index, choice, used)) return false;
  std::vector<std::string> tokens;
  const size_t first = args.size();
  bool converted = false;
  if (choice.copy) {
    addCopy(args, index);
    addTag(targetMap, args, index);
    diagPrintf("conversion:: Not converting. sCodecFlavour: %s\n", choice.flavour.c_str());
    if (choice.flavour != "copy") return true;
    std::string copyTemplate = attributeText(*choice.target, "ffmpeg-copy");
    diagPrintf("conversion:: ffmpeg: %s\n", copyTemplate.c_str());
    tokens = tokenize(copyTemplate);
    for (const std::string& token : tokens) diagPrintf("arg: %s\n", token.c_str());
  } else {
    converted = true;
    tokens = tokenize(flavouredText(*choice.target, "ffmpeg", choice.flavour));
    if (videoRate > 0) tokens = withoutQuality(tokens);
    std::string vcodec = attributeText(*choice.target, "vcodec");
    if (!vcodec.empty() && vcodec != "none") {
      args.push_back(indexParameter("-c", index));
      args.push_back(vcodec);
    }
    addTag(targetMap, args, index);
  }
  addTemplateTokens(
      *this, tokens, choice.target.get(), index,
      [&](const std::string& token) { return replace_video_arg(token, videoInfo, targetMap); },
      args);
  if (converted) {
    std::string note = addToneMap(videoInfo, args, first, index);
    // The template's filter says what the plan would not tell otherwise.
    for (size_t i = first; i + 1 < args.size(); ++i) {
      if (args[i] == "-vf" && args[i + 1].starts_with("yadif")) note = ", deinterlaced" + note;
    }
    if (used) used->reason += note;
  }
  if (!choice.copy && videoRate > 0) addRateArguments(*this, *choice.target, index, first, args);
  return true;
}

bool VXConversion::add_audio_parameters(VXAudioInfo& audioInfo, const VXAttributeMap& targetMap,
                                        std::vector<std::string>& args, int index,
                                        VXCodecChoice* used) {
  addStreamMetadata(audioInfo, args, index);
  if (bNoAudio) {
    args.push_back("-an");
    return true;
  }
  return addCodecArguments(
      *this, "audio", audioInfo, targetMap, args, index,
      [&](const std::string& token) { return replace_audio_arg(token, audioInfo, targetMap); },
      used);
}

bool VXConversion::add_subtitle_parameters(VXSubtitleInfo& subtitleInfo,
                                           const VXAttributeMap& targetMap,
                                           std::vector<std::string>& args, int index,
                                           VXCodecChoice* used) {
  if (bNoVideo) return true;
  addStreamMetadata(subtitleInfo, args, index);
  // Subtitles have no placeholders to fill.
  return addCodecArguments(*this, "subtitle", subtitleInfo, targetMap, args, index, nullptr, used);
}

}  // namespace vexa
