// The argument lists of the encoders other than ffmpeg: ca_convert and
// ttaenc, which read the WAV stream an ffmpeg writer puts into a named pipe,
// and RIRivodev, which makes the intermediate movie ffmpeg converts further.
#include <cmath>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "base/diagnostics.h"
#include "conversion/conversion.h"

namespace vexa {

namespace {

// The first planned stream of `kind` that is its source's first stream of
// that kind and has a rule target: its slot, or -1.
int firstPrimarySlot(const VXConversion& job, const std::string& kind) {
  for (size_t k = 0; k < job.streamTypes.size(); ++k) {
    if (job.streamTypes[k] != kind || job.streamIndexes[k] != 0) continue;
    const VXConversionRulePair* rule = job.streamRules[k];
    if (!rule || rule->to.empty() || !job.movieInfo(job.streamSources[k])) return -1;
    return static_cast<int>(k);
  }
  return -1;
}

std::string codecText(const VXCodec& codec, const std::string& name) {
  VXAttributePtr attribute = codec.getAttribute(name);
  return attribute ? attribute->stringValue() : "";
}

}  // namespace

void VXConversion::construct_coreaudio_args(std::vector<std::string>& args,
                                            const std::string& pipePath,
                                            const std::string& outputPath) {
  args.push_back(pipePath);
  add_tag_arguments(args);
  int slot = firstPrimarySlot(*this, "audio");
  if (slot >= 0) {
    VXMediaInfoPtr source = movieInfo(streamSources[slot]);
    if (!source->audioStreams.empty()) {
      VXAudioInfo& audio = *source->audioStreams[0];
      add_coreaudio_parameters(audio, streamRules[slot]->to.front(), args);
      // The WAV stream between the tools carries no language.
      if (std::string language = audio.hasProperty("language") ? audio.getLanguage() : "";
          !language.empty()) {
        args.insert(args.end(), {"-language", language});
      }
    }
  }
  if (keepsCover(*sources[0])) args.insert(args.end(), {"-cover", sources[0]->toolPath()});
  if (bUseFastStart) args.push_back("-faststart");
  args.push_back("-o");
  args.push_back(outputPath);
}

void VXConversion::add_coreaudio_parameters(VXAudioInfo& audioInfo, const VXAttributeMap& targetMap,
                                            std::vector<std::string>& args) {
  VXAttributePtr codec = targetMap.get("codec");
  if (!codec) return;
  std::string name, flavour;
  if (codec->type == ATTR_FUNCTION) {
    const auto& function = static_cast<const VXAttributeFunction&>(*codec);
    name = function.name;
    if (!function.args.empty()) flavour = function.args[0];
  } else {
    name = codec->stringValue();
  }
  if (name == "copy") {
    if (VXCodecPtr source = pDefinition->match_codec(audioInfo.getCodec())) name = source->name;
  }
  // Without a codec definition or template ca_convert is given no codec
  // options and encodes with its defaults.
  VXCodecPtr target = pDefinition->match_codec(name);
  if (!target) return;
  std::string pattern = !flavour.empty() && target->getAttribute("coreaudio-" + flavour)
                            ? codecText(*target, "coreaudio-" + flavour)
                            : codecText(*target, "coreaudio");

  std::vector<std::string> tokens;
  boost::split(tokens, pattern, boost::is_any_of(" \t"), boost::token_compress_on);
  for (const std::string& token : tokens) {
    if (token.empty()) continue;
    args.push_back(token[0] == '$' ? replace_audio_arg(token, audioInfo, targetMap) : token);
  }
}

void VXConversion::construct_ttaenc_args(std::vector<std::string>& args,
                                         const std::string& pipePath,
                                         const std::string& outputPath) {
  args.insert(args.end(), {"-f", formatString("%.2lf", writtenDuration()), "-e", pipePath});
  // The WAV stream between the two tools carries only a few of the tags.
  add_tag_arguments(args);
  args.insert(args.end(), {"-o", outputPath});
}

void VXConversion::construct_quicktime_args(std::vector<std::string>& args,
                                            const std::string& moviePath) {
  args.push_back("convert");
  if (convertLimit >= 1.0) {
    // The second pass seeks to the start in this movie, so it reaches as
    // far as the clip's end.
    args.push_back("-t");
    args.push_back(formatString(
        "%0.0lf", convertStart > 0.0 ? std::ceil(convertStart + convertLimit) : convertLimit));
  }
  args.push_back("-i");
  args.push_back(sources[0]->toolPath());
  int slot = firstPrimarySlot(*this, "video");
  if (slot >= 0) {
    VXMediaInfoPtr source = movieInfo(streamSources[slot]);
    if (!source->videoStreams.empty()) {
      VXVideoInfo& video = *source->videoStreams[0];
      const VXAttributeMap& target = streamRules[slot]->to.front();
      if (std::string size = replace_video_arg("$size", video, target); !size.empty()) {
        args.insert(args.end(), {"-s", size});
      }
      args.push_back("-r");
      args.push_back(replace_video_arg("$fps", video, target));
    }
  }
  args.push_back(moviePath);
}

}  // namespace vexa
