/*
 * Reads finished files back with ffmpeg and ffprobe and answers the first thing found wrong as
 * printable text, or nothing. One check decodes chosen streams of a single file. The other
 * compares a joined file with the expected frame count, length, audio start and decoder set-up,
 * without decoding it again.
 */
#include "hosts/chunks/assembled_check.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "hosts/chunks/tool_run.h"
#include "hosts/chunks/video_index.h"

namespace vexa::hosts {
namespace {

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

// The checksum of the video's decoder set-up (its parameter sets or
// sequence header) in the file at `path`; none when ffprobe cannot tell.
std::optional<std::string> videoSetup(const std::string& path) {
  // The output is kept as raw text, because it is only ever compared with the same query on
  // another file.
  ToolResult run =
      runTool({"ffprobe", "-v", "error", "-show_data_hash", "MD5", "-select_streams", "v:0",
               "-show_entries", "stream=extradata_hash", "-of", "csv=p=0", path});
  if (run.status != 0 || run.output.empty()) return std::nullopt;
  return run.output;
}

}  // namespace

std::optional<std::string> checkDecodes(const std::string& path, const std::string& map,
                                        const std::atomic<bool>* cancel) {
  // With -xerror the first decoding error ends the run with a failing status. The "?" makes the
  // map optional, so ffmpeg does not reject it for matching no stream.
  ToolResult decode = runTool({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", path, "-map",
                               map + "?", "-f", "null", "-"},
                              {}, cancel, false);
  // Tested before the status, so that a cancelled run is not reported as a file that does not
  // decode.
  if (decode.stopped) return "stopped";
  if (decode.status != 0) return path + " does not decode: " + toolFailure("ffmpeg", decode);
  return std::nullopt;
}

std::optional<std::string> checkAssembled(const std::string& path, const ExpectedVideo& expected,
                                          const std::vector<std::string>& chunkFiles) {
  VideoIndex video = readVideoIndex(path);
  if (!video.usable) return "the joined file cannot be read back: " + video.why;
  if (video.pts.size() != expected.frames) {
    return "the joined file has " + std::to_string(video.pts.size()) + " video frames, not " +
           std::to_string(expected.frames);
  }
  // Half a frame more than one, for the rounding of the container's clock.
  const double slack = expected.frameSeconds * 1.5;
  // At 25 frames a second the slack is 0.04 * 1.5 = 0.06 s: a video 0.04 s too long passes, one
  // 0.08 s too long does not.
  if (std::fabs(video.durationSeconds() - expected.seconds) > slack) {
    return "the joined video lasts " + secondsText(video.durationSeconds()) + ", not " +
           secondsText(expected.seconds);
  }
  ToolResult audio = runTool({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                              "stream=start_time", "-of", "csv=p=0", path});
  if (audio.status != 0) return toolFailure("ffprobe", audio);
  // Audio is measured against the first video frame rather than zero, so an offset shared by both
  // streams is accepted.
  const double videoStart = video.seconds(video.pts.front());
  std::stringstream starts(audio.output);
  for (std::string line; std::getline(starts, line);) {
    // A stream with no known start time cannot be compared and is passed over.
    if (line.empty() || line == "N/A") continue;
    double start = std::atof(line.c_str());
    if (std::fabs(start - videoStart) > slack) {
      return "the joined file's audio starts at " + secondsText(start) + " and its video at " +
             secondsText(videoStart);
    }
  }
  std::optional<std::string> setup = videoSetup(path);
  if (!setup) return "the joined file's video has no decoder set-up to read back";
  for (size_t k = 0; k < chunkFiles.size(); ++k) {
    // A chunk whose set-up cannot be read gives none, which differs from `setup`, so it is refused
    // as well.
    if (videoSetup(chunkFiles[k]) != setup) {
      return "chunk " + std::to_string(k + 1) + " of " + std::to_string(chunkFiles.size()) +
             " was encoded with another decoder set-up than the first: the joined video "
             "would not decode";
    }
  }
  return std::nullopt;
}

}  // namespace vexa::hosts
