// The complete ffmpeg argument list of a conversion: inputs, global
// options, the mapped output streams (video, then audio, then subtitles,
// then the cover) and the output path.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/diagnostics.h"
#include "conversion/conversion.h"
#include "conversion/quantities.h"
#include "conversion/tag_keys.h"
#include "conversion/working_files.h"
#include "task/tool_argument.h"

namespace vexa {

namespace {

// The stream `index` of one kind of inputs[file], null when there is none.
template <typename Stream>
Stream* streamAt(const std::vector<VXMediaInfoPtr>& inputs, int file, int index,
                 std::vector<std::shared_ptr<Stream>> VXMediaInfo::*list) {
  if (file < 0 || file >= static_cast<int>(inputs.size())) return nullptr;
  const auto& streams = (*inputs[file]).*list;
  if (index < 0 || index >= static_cast<int>(streams.size())) return nullptr;
  return streams[index].get();
}

// ", its 24-bit samples become 16-bit, dithered" where the target codec
// writes fewer bits per sample (its "samplesize") than the source holds.
std::string depthReduction(VXAudioInfo& audio, const VXCodecChoice& choice) {
  if (choice.copy || !choice.target || !audio.hasProperty("samplesize")) return "";
  VXAttributePtr written = choice.target->getAttribute("samplesize", choice.flavour);
  const int source = audio.getSampleSize();
  const int bits = written ? static_cast<int>(written->numberValue()) : 0;
  if (bits <= 0 || source <= bits) return "";
  return formatString(", its %d-bit samples become %d-bit, dithered", source, bits);
}

// A track title that promises more than two channels ("English 5.1").
bool saysSurround(std::string title) {
  for (char& c : title) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"5.1", "6.1", "7.1", "surround"}) {
    if (title.find(word) != std::string::npos) return true;
  }
  return false;
}

// Sets the title of output stream `output`, whose arguments begin at
// args[first], in place of one they give.
void setTrackTitle(std::vector<std::string>& args, size_t first, int output,
                   const std::string& title) {
  const std::string option = VXConversion::indexParameter("-metadata:s", output);
  for (size_t i = first; i + 1 < args.size(); ++i) {
    if (args[i] == option && args[i + 1].starts_with("title=")) {
      args[i + 1] = "title=" + title;
      return;
    }
  }
  args.insert(args.end(), {option, "title=" + title});
}

// The options of output stream `output` (args[first..]) set its frame rate.
bool setsFrameRate(const std::vector<std::string>& args, size_t first, int output) {
  for (size_t i = first; i < args.size(); ++i) {
    if (args[i] == "-r" || args[i] == "-r:v" || args[i] == formatString("-r:%d", output)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string VXConversion::constructMapping(int sourceIndex, const std::string& kind,
                                           int streamIndex) {
  return formatString("%d:%s:%d", sourceIndex, kind.c_str(), streamIndex);
}

std::string VXConversion::getMetaData(const std::string& key) const {
  VXMetaInfo& meta = sources[0]->meta;
  return meta.hasProperty(key) ? meta.getStringValue(key) : "";
}

bool VXConversion::construct_ffmpeg_args(std::vector<std::string>& args,
                                         const std::string& outputPath) {
  return construct_ffmpeg_args(sources, args, outputPath);
}

bool VXConversion::construct_ffmpeg_args(const std::vector<VXMediaInfoPtr>& inputs,
                                         std::vector<std::string>& args,
                                         const std::string& outputPath) {
  decisions.clear();
  usedOverrides.clear();
  statisticsPass = false;
  bSmartCut = false;
  // The first of two passes encodes the picture alone.
  const bool pictureAlone = nVideoPass == 1;
  for (const VXMediaInfoPtr& input : inputs) {
    // A file name from outside ("-x", "pipe:1", "concat:a|b") must stay a
    // file name: relative paths go in as "./" paths.
    add_start_position(args, *input);  // every input, so that extra files keep in step
    args.push_back("-i");
    args.push_back(input->toolPath());
  }
  // The pieces of a smart cut hold the clip's video, from its start on.
  const int pieces = static_cast<int>(inputs.size());
  if (!smartCutList.empty()) {
    // The pieces begin with the first frame, which may lie a little after
    // the start, where the other inputs begin.
    if (cut.firstFrame > convertStart) {
      args.push_back("-itsoffset");
      args.push_back(formatString("%.6f", cut.firstFrame - convertStart));
    }
    for (const char* option : {"-f", "concat", "-safe", "0", "-i"}) args.push_back(option);
    args.push_back(toolPathArgument(smartCutList));
  }
  args.push_back("-y");
  add_tag_options(inputs, args);
  if (bUseFastStart) {
    args.push_back("-movflags");
    args.push_back("faststart");
  }
  if (nThreads >= 0) {
    args.push_back("-threads");
    args.push_back(formatString("%d", nThreads));
  }
  if (convertLimit > 0.0) {
    args.push_back("-t");
    args.push_back(formatString("%.3f", convertLimit));
  }
  add_clip_start(args);

  auto streamOf = [&](size_t k, auto list) {
    return streamAt(inputs, streamSources[k], streamIndexes[k], list);
  };
  auto missing = [&](size_t k) {
    errorMessage = formatString("Unable to build arguments: planned %s stream %d:%d is missing",
                                streamTypes[k].c_str(), streamSources[k], streamIndexes[k]);
    return false;
  };
  auto decide = [&](size_t k, int output, const VXCodecChoice& choice) {
    std::string codec = choice.target ? choice.target->name : choice.targetName;
    decisions.push_back({streamTypes[k], streamSources[k], streamIndexes[k], output,
                         choice.copy ? "copy" : "convert", codec, choice.reason});
  };

  // Video first, then audio, then subtitles, each kind in source order:
  // players and scripts take the first streams for the main ones.
  int output = 0;
  // The WAV stream of a piped encoder has no place for a cover; the
  // encoder is handed it itself.
  const bool cover = !pictureAlone && getEncoder() == "ffmpeg" && keepsCover(*inputs[0]);
  const bool coverComment = cover && commentsCover(*inputs[0]);
  bool video = cover && !coverComment;  // -vn would drop the cover too
  for (size_t k = 0; k < streamTypes.size(); ++k) {
    if (streamTypes[k] != "video") continue;
    video = true;
    VXVideoInfo* stream = streamOf(k, &VXMediaInfo::videoStreams);
    if (!stream) return missing(k);
    if (!streamRules[k] || streamRules[k]->to.empty()) {
      errorMessage = "Unable to build arguments: the video stream has no rule target";
      return false;
    }
    args.push_back("-map");
    args.push_back(smartCutList.empty() ? constructMapping(streamSources[k], "v", streamIndexes[k])
                                        : constructMapping(pieces, "v", 0));
    VXCodecChoice choice;
    const size_t first = args.size();
    if (!add_video_parameters(*stream, streamRules[k]->to.front(), args, output, &choice)) {
      return false;
    }
    decide(k, output, choice);
    // A keyframe cut of a clip that starts at the beginning is a plain copy.
    if (choice.copy && !bNoVideo && (bKeyframeCut ? convertStart > 0 : cutsVideo())) {
      decisions.back().reason = cutDescription(*stream);
      bSmartCut = !bKeyframeCut;
      smartCutFile = streamSources[k];
      smartCutIndex = streamIndexes[k];
    }
    if (videoRate > 0 && !choice.copy && choice.target) {
      decisions.back().reason += " (" + bitRateText(videoRate) + ", " +
                                 (keepsPassStatistics(*choice.target) ? "two passes"
                                  : targetBytes > 0 ? "a trial encode, then the final one"
                                                    : "one pass") +
                                 ")";
    }
    // A copy keeps the source's picture; a template may still name it.
    if (stream->getWidth() > 0 && stream->getHeight() > 0) {
      decisions.back().size = formatString("%dx%d", stream->getWidth(), stream->getHeight());
    }
    decisions.back().fps = stream->getFPS();
    if (!choice.copy && cutsVideo() && !setsFrameRate(args, first, output)) {
      // Frames of a clip keep the source's own times: rounded to the rate,
      // the last one could land on the end and be dropped.
      args.insert(args.end(), {formatString("-fps_mode:%d", output), "passthrough",
                               formatString("-enc_time_base:%d", output), "-1"});
    }
    describeWrittenStream(args, first, output, decisions.back());
    ++output;
  }
  if (!video) args.push_back("-vn");

  const int firstAudio = output;
  for (size_t k = 0; k < streamTypes.size(); ++k) {
    if (streamTypes[k] != "audio" || !streamRules[k] || pictureAlone) continue;
    for (const VXAttributeMap& target : streamRules[k]->to) {
      VXAudioInfo* audio = streamOf(k, &VXMediaInfo::audioStreams);
      if (!audio) return missing(k);
      args.push_back("-map");
      args.push_back(constructMapping(streamSources[k], "a", streamIndexes[k]));
      VXCodecChoice choice;
      const size_t first = args.size();
      if (!add_audio_parameters(*audio, target, args, output, &choice)) return false;
      decide(k, output, choice);
      decisions.back().reason += depthReduction(*audio, choice);
      if (audioRateCap > 0 && !choice.copy) {
        decisions.back().reason +=
            " (at most " + bitRateText(audioRateCap) + ", lowered for " + askedRateText() + ")";
      }
      // Two targets of one source stream (stereo beside 5.1) differ by their channels.
      describeWrittenStream(args, first, output, decisions.back());
      const int written = decisions.back().channels;
      if (outputContainerHolds("streamtags")) {
        // Ogg's stream tags are the file's: players show its title as the
        // song's, so it is the file's title, never a track's.
        setTrackTitle(args, first, output, getMetaData("title"));
      } else if (written > 0 && written <= 2 && audio->getChannels() > 2 &&
                 audio->hasProperty("title") && saysSurround(audio->trackTitle())) {
        setTrackTitle(args, first, output, written == 1 ? "Mono" : "Stereo");
      }
      ++output;
    }
  }
  if (output == firstAudio) args.push_back("-an");
  if (pictureAlone) args.push_back("-sn");

  for (size_t k = 0; k < streamTypes.size(); ++k) {
    if (streamTypes[k] != "subtitle" || !streamRules[k] || streamRules[k]->to.empty()) continue;
    if (pictureAlone) continue;
    VXSubtitleInfo* subtitle = streamOf(k, &VXMediaInfo::subtitleStreams);
    if (!subtitle) return missing(k);
    args.push_back("-map");
    args.push_back(constructMapping(streamSources[k], "s", streamIndexes[k]));
    VXCodecChoice choice;
    if (!add_subtitle_parameters(*subtitle, streamRules[k]->to.front(), args, output, &choice)) {
      return false;
    }
    decide(k, output, choice);
    ++output;
  }

  if (coverComment) {
    decisions.push_back({"cover", 0, 0, -1, "copy", "picture comment", ""});
  } else if (cover && attachesCover(*inputs[0])) {
    // The attached file is no stream ffmpeg maps, so it takes no -c.
    const std::string mime = inputs[0]->getCoverMime();
    args.push_back("-attach");
    args.push_back(toolPathArgument(coverFile.empty() ? coverWorkingName(mime) : coverFile));
    args.push_back("-metadata:s:t");
    args.push_back("mimetype=" + mime);
    args.push_back("-metadata:s:t");
    args.push_back("filename=" + coverAttachmentName(mime));
    decisions.push_back({"cover", 0, 0, -1, "copy", "attachment", ""});
  } else if (cover) {
    // The picture goes last, so the streams people play keep their places.
    args.push_back("-map");
    args.push_back(constructMapping(0, "v", 0));
    args.push_back(indexParameter("-c", output));
    args.push_back("copy");
    args.push_back(formatString("-disposition:%d", output));
    args.push_back("attached_pic");
    decisions.push_back({"cover", 0, 0, output, "copy", "", ""});
    ++output;
  } else if (inputs[0]->hasCover() && keepsCover(*inputs[0])) {
    // The helper encoder takes the cover from the source itself.
    decisions.push_back({"cover", 0, 0, -1, "copy", "", ""});
  } else if (inputs[0]->hasCover()) {
    decisions.push_back({"cover", 0, 0, -1, "drop", "", coverDropReason(*inputs[0])});
  }
  // Planned streams no rule pair takes are left out of the output.
  for (size_t k = 0; k < streamTypes.size(); ++k) {
    if (streamRules[k] && !streamRules[k]->to.empty()) continue;
    std::string codec;
    if (VXInfo* info = streamTypes[k] == "subtitle"
                           ? static_cast<VXInfo*>(streamOf(k, &VXMediaInfo::subtitleStreams))
                       : streamTypes[k] == "audio"
                           ? static_cast<VXInfo*>(streamOf(k, &VXMediaInfo::audioStreams))
                           : static_cast<VXInfo*>(streamOf(k, &VXMediaInfo::videoStreams))) {
      codec = info->getStringValue("codec");
      if (VXCodecPtr known = pDefinition->match_codec(codec)) codec = known->name;
    }
    decisions.push_back({streamTypes[k], streamSources[k], streamIndexes[k], -1, "drop", "",
                         destination + " takes no " + codec + " " + streamTypes[k] + " stream"});
  }
  // And the streams that were never planned.
  for (int file = 0; file < static_cast<int>(inputs.size()); ++file) {
    const VXMediaInfo& media = *inputs[file];
    for (const auto& [kind, count] :
         {std::pair<std::string, size_t>{"video", media.videoStreams.size()},
          {"audio", media.audioStreams.size()},
          {"subtitle", media.subtitleStreams.size()}}) {
      for (int index = 0; index < static_cast<int>(count); ++index) {
        bool planned = false;
        for (size_t k = 0; k < streamTypes.size() && !planned; ++k) {
          planned = streamTypes[k] == kind && streamSources[k] == file && streamIndexes[k] == index;
        }
        if (!planned) {
          decisions.push_back(
              {kind, file, index, -1, "drop", "", unplannedReason(kind, file, index)});
        }
      }
    }
  }

  add_track_dispositions(args);
  // A seek lands on the keyframe before the start, and a copied stream
  // would begin there too: a copied sound track beside a picture
  // re-encoded from the very frame asked for would run ahead of it. Only a
  // copied picture, itself starting at that keyframe, needs those packets.
  bool copiedVideo = std::any_of(decisions.begin(), decisions.end(), [](const VXStreamDecision& d) {
    return d.kind == "video" && d.action == "copy";
  });
  if (convertStart > 0.0 && (!copiedVideo || bSmartCut)) {
    args.push_back("-copypriorss");
    args.push_back("0");
  }
  if (statisticsPass) {
    // The first pass keeps its statistics only.
    args.push_back("-f");
    args.push_back("null");
    args.push_back("/dev/null");
    return true;
  }
  args.push_back(toolPathArgument(outputPath));
  return true;
}

bool VXConversion::keepsCover(VXMediaInfo& input) {
  // A cover is addressed as the file's first video stream of ffmpeg's, so
  // only a file without video of its own can hand it on.
  if (!input.hasCover() || !input.videoStreams.empty()) return false;
  return outputContainerHolds("covers") || attachesCover(input) || commentsCover(input);
}

bool VXConversion::commentsCover(VXMediaInfo& input) {
  return input.hasCover() && input.videoStreams.empty() && outputContainerHolds("covercomment") &&
         !coverWorkingName(input.getCoverMime()).empty();
}

bool VXConversion::attachesCover(VXMediaInfo& input) {
  return input.hasCover() && input.videoStreams.empty() && outputContainerHolds("attachments") &&
         !coverWorkingName(input.getCoverMime()).empty();
}

std::string VXConversion::coverDropReason(VXMediaInfo& input) const {
  if (!input.videoStreams.empty()) return "only a file without video hands on its cover";
  if (outputContainerHolds("attachments")) {
    return "the " + getExtension() + " output attaches only JPEG and PNG cover art";
  }
  return "the " + getExtension() + " output keeps no cover art";
}

}  // namespace vexa
