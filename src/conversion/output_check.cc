#include "conversion/output_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "base/diagnostics.h"
#include "conversion/frame_rate.h"
#include "definition/conversion_rule.h"
#include "media/media_reader.h"

namespace vexa {
namespace {

// Encoders pad or trim by a few frames or audio packets; anything shorter
// than this is missing content.
double tolerance(double planned) { return 0.5 + 0.01 * planned; }

double longestStream(VXMediaInfo& media) {
  double longest = 0.0;
  for (const VXVideoInfoPtr& v : media.videoStreams) longest = std::max(longest, v->getDuration());
  for (const VXAudioInfoPtr& a : media.audioStreams) longest = std::max(longest, a->getDuration());
  return longest;
}

// Seconds of video ffmpeg's final report shows written: its frame count,
// which is of the first video stream, over that stream's output rate; -1
// when the plan has not exactly one video stream or the report no count.
double reportedVideoSeconds(VXConversion& job, int* videoSource) {
  int slot = -1;
  for (size_t i = 0; i < job.streamTypes.size(); ++i) {
    if (job.streamTypes[i] != "video") continue;
    if (slot >= 0) return -1.0;
    slot = static_cast<int>(i);
  }
  if (slot < 0 || job.reportedFrames < 0) return -1.0;
  VXMediaInfoPtr media = job.movieInfo(job.streamSources[slot]);
  size_t index = static_cast<size_t>(job.streamIndexes[slot]);
  if (!media || index >= media->videoStreams.size()) return -1.0;
  const VXConversionRulePair* rule = job.streamRules[slot];
  FrameRate rate;
  if (rule && !rule->to.empty()) {
    job.recalculateFPS(*media->videoStreams[index], rule->to.front(), &rate);
  } else {
    rate = exactFrameRate(media->videoStreams[index]->getFPS());
  }
  if (rate.value() <= 0.0) return -1.0;
  *videoSource = job.streamSources[slot];
  return static_cast<double>(job.reportedFrames) / rate.value();
}

// ffmpeg wrote the output and its final report says the output lasts as
// planned: it has muxed every packet up to there and closed the file
// without an error (any is caught as the run's). A report that falls short
// leaves the judgement to reading the output back.
//
// Subtitle cues count in the report's time but are no video or audio: a
// sidecar's last cue may outlast a video cut short. With subtitles the
// video's own length (its frames) must cover the plan, and every audio
// stream must come from the video's file, whose packets ffmpeg reads
// interleaved, so a file that ends early ends both.
bool reportShowsWhole(VXConversion& job, double planned) {
  if (job.reportedLength < 0.0 || planned <= 0.0) return false;
  if (job.reportedLength + tolerance(planned) < planned) return false;
  bool subtitles = false;
  for (const std::string& type : job.streamTypes) {
    if (type == "subtitle")
      subtitles = true;
    else if (type != "video" && type != "audio")
      return false;
  }
  if (!subtitles) return true;
  int videoSource = -1;
  double video = reportedVideoSeconds(job, &videoSource);
  if (video < 0.0 || video + tolerance(planned) < planned) return false;
  for (size_t i = 0; i < job.streamTypes.size(); ++i) {
    if (job.streamTypes[i] == "audio" && job.streamSources[i] != videoSource) return false;
  }
  return true;
}

}  // namespace

double plannedDuration(VXConversion& job) {
  double planned = 0.0;
  for (size_t i = 0; i < job.streamTypes.size(); ++i) {
    VXMediaInfoPtr media = job.movieInfo(job.streamSources[i]);
    if (!media) continue;
    size_t index = static_cast<size_t>(job.streamIndexes[i]);
    if (job.streamTypes[i] == "video" && index < media->videoStreams.size()) {
      planned = std::max(planned, media->videoStreams[index]->getDuration());
    } else if (job.streamTypes[i] == "audio" && index < media->audioStreams.size()) {
      planned = std::max(planned, media->audioStreams[index]->getDuration());
    }
  }
  if (planned <= 0.0) planned = job.duration;
  planned -= std::max(0.0, job.convertStart);
  if (job.convertLimit > 0.0) planned = std::min(planned, job.convertLimit);
  return planned > 0.0 ? planned : 0.0;
}

std::string outputShortfall(VXConversion& job, const std::string& path) {
  struct stat st;
  // A missing or empty file is the host's to report, in its own words.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    return std::string();
  }
  double planned = plannedDuration(job);
  if (reportShowsWhole(job, planned)) return std::string();
  VXMediaReader reader(job.pDefinition);
  VXMediaInfoPtr output = reader.readMediaInfo(path);
  if (output->videoStreams.empty() && output->audioStreams.empty()) {
    return "The output holds no readable video or audio; it was not written to its end";
  }
  double lasts = std::max(output->getDuration(), longestStream(*output));
  if (planned <= 0.0 || lasts <= 0.0) return std::string();
  if (lasts + tolerance(planned) >= planned) return std::string();
  return formatString(
      "The output lasts %.1f s of the %.1f s planned: the source ends early or could not be read "
      "to its end",
      lasts, planned);
}

}  // namespace vexa
