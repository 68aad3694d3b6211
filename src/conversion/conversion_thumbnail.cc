// Thumbnails of the job's main file: the tool comes from the container's
// "thumbnail" attribute (or the job's decoder), the seek time from the
// file's bit rate and duration (see thumbnail_plan.h).
#include <string>

#include "base/diagnostics.h"
#include "conversion/conversion.h"
#include "conversion/thumbnail_plan.h"
#include "task/timed_run.h"

namespace vexa {
namespace {

// Besides fixing the output height, this stands in for the width when the source gives no usable
// dimensions, which then asks for an 864x864 picture.
constexpr int kThumbnailHeight = 864;

}  // namespace

// An unmatched source extension gives "", which createThumbnail treats like any name other than
// "quicktime": it takes the ffmpeg branch.
std::string VXConversion::getThumbnailer() {
  VXContainerPtr container = pDefinition->match_container(getSourceExtension());
  if (!container) return "";
  if (VXAttributePtr thumbnail = container->getThumbnailDecoder()) return thumbnail->stringValue();
  return getDecoder();
}

// Needs at least one source. False means the plan was refused or the run was stopped; `refusal`
// may be null and is written only in the first case.
bool VXConversion::createThumbnail(const std::string& out, const InspectionControl* control,
                                   std::string* refusal) {
  VXMediaInfo& main = *sources[0];
  long long bitRate = main.getBitRate();
  diagPrintf("===================================== createThumbnail :: bitrate = %lli\n", bitRate);
  std::vector<std::string> args;
  std::string tool;
  if (getThumbnailer() == "quicktime") {
    diagPrintf("Thumbnail for %s\n", main.getFullPath().c_str());
    int width = kThumbnailHeight;
    if (!main.videoStreams.empty()) {
      VXVideoInfo& video = *main.videoStreams[0];
      int w = video.getWidth();
      int h = video.getHeight();
      // Keeps the aspect ratio, rounding down: 1920x1080 gives 1920 * 864 / 1080 = 1536. The
      // product is 64-bit so that a large width cannot overflow int.
      if (w > 0 && h > 0) width = static_cast<int>(int64_t{w} * kThumbnailHeight / h);
    }
    args.push_back("thumbnail");
    // A very narrow picture can round down to width 0 (1x1000 does); the size options are then
    // left out.
    if (width > 0) {
      args.insert(args.end(),
                  {"-w", formatString("%d", width), "-h", formatString("%d", kThumbnailHeight)});
    }
    args.insert(args.end(), {"-i", main.toolPath(), out});
    tool = "RIRivodev";
  } else {
    ThumbnailPlan plan = planThumbnail(main, ThumbnailRequest{}, out);
    if (!plan.refusal.empty()) {
      if (refusal) *refusal = plan.refusal;
      return false;
    }
    if (!plan.notice.empty()) logLine(plan.notice);
    args = std::move(plan.args);
    tool = "ffmpeg";
  }
  VXRunTaskPtr task = makeTask(tool, 0);
  std::function<bool()> stop;
  // Captures the bare pointer, so `control` must live until the run below returns. Without one,
  // `stop` stays empty.
  if (control) stop = [control] { return control->cancelled(); };
  return !runWithTimeLimit(*task, args, 0, stop).stopped;
}

}  // namespace vexa
