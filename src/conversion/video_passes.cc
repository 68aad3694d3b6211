// The video encoded at a rate: a first pass of the picture alone, which
// leaves the encoder's statistics (or, for an encoder that keeps none, a
// trial output that shows how far its rate control misses), then the whole
// output. A target size that the output misses is met by encoding the
// output again at a corrected rate.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/diagnostics.h"
#include "conversion/driver_steps.h"
#include "conversion/quantities.h"

namespace vexa {
namespace {

// The share of the progress bar the first pass takes: a statistics pass
// is a fast analysis, a trial pass an encode like the final one.
constexpr double kStatisticsPassWeight = 0.35;
constexpr double kTrialPassWeight = 0.5;
// Encodes of the output after the first that a missed size may take.
constexpr int kCorrections = 2;
// A target size is met when the output lies within this share under it.
constexpr double kSizeBand = 0.02;

double fileBytes(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : -1.0;
}

// One run of ffmpeg; false when it was stopped or failed (errorMessage set).
bool runPass(VXConversion& job, const std::vector<std::string>& args, int* status) {
  *status = runTool(job, "ffmpeg", args);
  if (job.abortRequested()) return false;
  failOnStatus(job, "ffmpeg", *status);
  return job.errorMessage.empty();
}

}  // namespace

int convertInPasses(VXConversion& job, const std::string& outputPath, const WorkingFolder& folder) {
  job.passLog = folder.file(kPassLogName);
  const std::string trial = folder.file(std::string(kTrialName) + "." + job.getExtension());
  job.nVideoPass = 1;
  std::vector<std::string> args;
  if (!job.construct_ffmpeg_args(args, trial)) return 0;
  const bool statistics = job.statisticsPass;
  const double seconds = job.writtenDuration();
  int status = 0;
  // An encoder without statistics and no size to meet: one pass at the rate.
  if (statistics || job.targetBytes > 0) {
    job.firstPassWeight = statistics ? kStatisticsPassWeight : kTrialPassWeight;
    job.nPass = 0;
    job.bVideoPasses = true;
    if (!runPass(job, args, &status)) return status;
    if (!statistics) {
      // The rate control's miss on the trial is its miss on the output too.
      double written = fileBytes(trial) - job.pictureOverheadBytes;
      double meant = job.videoRate * seconds / 8;
      if (written > 0) job.videoRate *= std::clamp(meant / written, 0.25, 4.0);
      ::unlink(trial.c_str());
    }
    job.progress = 0.0;
    job.nPass = 1;
  }
  job.nVideoPass = statistics ? 2 : 0;
  for (int attempt = 0;; ++attempt) {
    args.clear();
    if (!job.construct_ffmpeg_args(args, outputPath)) return 0;
    if (!runPass(job, args, &status)) return status;
    if (job.targetBytes <= 0) return status;
    double bytes = fileBytes(outputPath);
    if (bytes <= job.targetBytes && bytes >= job.targetBytes * (1 - kSizeBand)) return status;
    double video = bytes - job.nonVideoBytes;
    double meant = job.targetBytes * VXConversion::kTargetAim - job.nonVideoBytes;
    if (attempt == kCorrections || video <= 0 || meant <= 0) {
      if (bytes > job.targetBytes) {
        job.errorMessage = "the output is " + byteSizeText(bytes) + ", over the " +
                           job.askedRateText() + " asked for";
      }
      return status;
    }
    diagPrintf("Target size missed: %.0f bytes for %.0f; again at %.0f bit/s\n", bytes,
               job.targetBytes, job.videoRate * meant / video);
    job.videoRate *= meant / video;
    // The bar goes on from where it is: it never runs backwards.
    job.firstPassWeight = job.getProgress();
    job.progress = 0.0;
  }
}

}  // namespace vexa
