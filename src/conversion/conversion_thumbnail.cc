// Thumbnails of the job's main file: the tool comes from the container's
// "thumbnail" attribute (or the job's decoder), the seek time from the
// file's bit rate and duration.
#include <string>

#include "base/diagnostics.h"
#include "conversion/conversion.h"
#include "task/timed_run.h"

namespace vexa {
namespace {

constexpr int kThumbnailHeight = 864;

// Seek position for the ffmpeg route, by bit rate (bits per second).
std::string seekTimeByBitRate(long long bitRate, double duration) {
  if (bitRate >= 700001) {
    diagWrite("===================================== secs = 1");
    return "1";
  }
  if (bitRate >= 300001) {
    diagWrite("===================================== secs = 3");
    return "3";
  }
  if (bitRate == 0 && duration <= 8.0) return "1";
  return "8";
}

// A seek at or past the end makes no image at all: a clip shorter than the
// chosen time is taken at its middle instead.
std::string thumbnailSeekTime(long long bitRate, double duration) {
  std::string seek = seekTimeByBitRate(bitRate, duration);
  if (duration > 0 && std::stod(seek) >= duration) return formatString("%g", duration / 2);
  return seek;
}

}  // namespace

std::string VXConversion::getThumbnailer() {
  VXContainerPtr container = pDefinition->match_container(getSourceExtension());
  if (!container) return "";
  if (VXAttributePtr thumbnail = container->getThumbnailDecoder()) return thumbnail->stringValue();
  return getDecoder();
}

bool VXConversion::createThumbnail(const std::string& out, const InspectionControl* control) {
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
      if (w > 0 && h > 0) width = static_cast<int>(int64_t{w} * kThumbnailHeight / h);
    }
    args.push_back("thumbnail");
    if (width > 0) {
      args.insert(args.end(),
                  {"-w", formatString("%d", width), "-h", formatString("%d", kThumbnailHeight)});
    }
    args.insert(args.end(), {"-i", main.getFullPath(), out});
    tool = "RIRivodev";
  } else {
    std::string seek = thumbnailSeekTime(bitRate, main.getDuration());
    args = {"-y", "-i", main.getFullPath(), "-ss", seek, "-vframes", "1", out};
    tool = "ffmpeg";
  }
  VXRunTaskPtr task = VXRunTask::createTask(tool, 0);
  std::function<bool()> stop;
  if (control) stop = [control] { return control->cancelled(); };
  return !runWithTimeLimit(*task, args, 0, stop).stopped;
}

}  // namespace vexa
