// The host's track choices in a conversion: whether the output's container
// holds the audio streams chosen, which tracks are marked default, and where
// a clip of the inputs starts.

#include "base/diagnostics.h"
#include "conversion/conversion.h"

namespace vexa {
namespace {

// The output streams the planned streams of `kind` become: one per target.
int outputStreams(const VXConversion& job, const std::string& kind) {
  int count = 0;
  for (size_t k = 0; k < job.streamTypes.size(); ++k) {
    if (job.streamTypes[k] == kind && job.streamRules[k]) {
      count += static_cast<int>(job.streamRules[k]->to.size());
    }
  }
  return count;
}

// "-disposition:a:0 default" for the first output stream of the kind and
// "0" for the others, so that no track the host left behind stays default.
void markFirstDefault(int count, const char* letter, std::vector<std::string>& args) {
  for (int i = 0; i < count; ++i) {
    args.push_back(formatString("-disposition:%s:%d", letter, i));
    args.push_back(i == 0 ? "default" : "0");
  }
}

// A file of subtitles alone (a sidecar).
bool subtitleFile(const VXMediaInfo& input) {
  return input.videoStreams.empty() && input.audioStreams.empty() && !input.subtitleStreams.empty();
}

}  // namespace

std::string VXConversion::audioTrackProblem() const {
  VXContainerPtr container = pDefinition->match_container(getExtension());
  VXAttributePtr most = container ? container->properties.get("audiotracks") : nullptr;
  int chosen = outputStreams(*this, "audio");
  if (!most || chosen <= most->numberValue()) return "";
  return formatString("%s files hold at most %d audio track(s); %d are chosen",
                      getExtension().c_str(), static_cast<int>(most->numberValue()), chosen);
}

void VXConversion::add_track_dispositions(std::vector<std::string>& args) const {
  if (!audioSelection.empty()) markFirstDefault(outputStreams(*this, "audio"), "a", args);
  if (!subtitleSelection.empty()) markFirstDefault(outputStreams(*this, "subtitle"), "s", args);
}

void VXConversion::add_start_position(std::vector<std::string>& args,
                                      const VXMediaInfo& input) const {
  if (convertStart <= 0.0) return;
  // ffmpeg counts a subtitle file's -ss from its first cue, so a sidecar is
  // moved back by the start instead.
  bool shift = subtitleFile(input);
  args.push_back(shift ? "-itsoffset" : "-ss");
  args.push_back(formatString("%.3f", shift ? -convertStart : convertStart));
}

bool VXConversion::clipsSidecar() const {
  if (convertStart <= 0.0) return false;
  for (size_t k = 0; k < streamTypes.size(); ++k) {
    VXMediaInfoPtr media = movieInfo(streamSources[k]);
    if (streamTypes[k] == "subtitle" && streamRules[k] && streamSources[k] > 0 && media &&
        subtitleFile(*media)) {
      return true;
    }
  }
  return false;
}

void VXConversion::add_clip_start(std::vector<std::string>& args) const {
  // A sidecar's cues that began before the start now lie before zero;
  // "-ss 0" on the output drops them, where the muxer would otherwise move
  // every stream to make room for them.
  if (!clipsSidecar()) return;
  args.push_back("-ss");
  args.push_back("0");
}

}  // namespace vexa
