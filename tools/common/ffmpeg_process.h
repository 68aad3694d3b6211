// Runs ffmpeg (found as the engine finds its tools: this helper's own tool
// folder first, never through a relative PATH entry; started without a
// shell, and dying with the helper) and turns its machine-readable progress
// into callbacks.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vexa::tools {

struct FfmpegOutcome {
  enum class Kind { kSucceeded, kFailed, kStopped };
  Kind kind = Kind::kFailed;
  // Why it failed: ffmpeg's first error line, or what went wrong starting or
  // ending it. Empty on success.
  std::string error;
  // The stop signal that ended the run (kStopped only).
  int signal = 0;
};

// Called with the output time reached, in seconds, for every progress report
// ffmpeg writes: one at the start, about two a second, and one at the end.
using ProgressCallback = std::function<void(double seconds)>;

// Runs "ffmpeg -nostdin -hide_banner -loglevel error -nostats -progress pipe:1
// -y" followed by `args` unchanged. Returns when ffmpeg has ended, or, once a
// stop signal arrives (installTerminationHandlers), after stopping ffmpeg:
// SIGTERM, then SIGKILL when it has not gone within a short grace time. The
// child is always reaped before this returns.
FfmpegOutcome runFfmpeg(const std::vector<std::string>& args, const ProgressCallback& progress);

}  // namespace vexa::tools
