#include "conversion/output_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "base/diagnostics.h"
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

// ffmpeg wrote the output and its final report says the output lasts as
// planned: it has muxed every packet up to there and closed the file
// without an error (any is caught as the run's). A report that falls short,
// or a plan with subtitles (whose cues count in the report's time but are no
// video or audio), leaves the judgement to reading the output back.
bool reportShowsWhole(VXConversion& job, double planned) {
  if (job.reportedLength < 0.0 || planned <= 0.0) return false;
  for (const std::string& type : job.streamTypes) {
    if (type != "video" && type != "audio") return false;
  }
  return job.reportedLength + tolerance(planned) >= planned;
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
  // The arguments pass the limit rounded to whole seconds (ffmpeg_arguments).
  if (job.convertLimit >= 1.0) planned = std::min(planned, std::nearbyint(job.convertLimit));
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
