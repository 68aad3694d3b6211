// The frame every helper encoder runs in: stop-signal handling, the error
// line on stderr, exit statuses, progress lines on stdout, and removing a
// partly written output.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/ffmpeg_process.h"

namespace vexa::tools {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// A run stopped by a signal exits with 128 + the signal number.

// Installs the stop-signal handlers and runs `body`; a UsageError or
// ToolFailure it throws becomes the one line "<tool>: <message>" on stderr
// and kExitUsage or kExitFailure.
int runTool(const char* tool, const std::function<int()>& body);

// Runs ffmpeg with `args` (runFfmpeg) to write `output`: kExitSuccess when
// ffmpeg succeeded. Otherwise removes `output` when this run created or
// changed it, and throws ToolFailure with ffmpeg's reason, or, after a stop
// signal, prints why and answers 128 + the signal.
int runEncode(const char* tool, const std::vector<std::string>& args, const std::string& output,
              const ProgressCallback& progress);

// "Completed %lf seconds" / "Completed %d%%" on stdout, flushed at once so a
// reader of a pipe sees each report as it happens.
void printSecondsProgress(double seconds);
void printPercentProgress(int percent);

// `usage` on stdout, followed by what every encoder that reports seconds
// prints and how it ends.
void printSecondsEncoderHelp(const char* usage);

}  // namespace vexa::tools
