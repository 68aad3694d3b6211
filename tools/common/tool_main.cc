/*
 * Wraps a tool's work so that failures end as one stderr line and an exit status. runTool is the
 * outer layer that catches the two exception types; runEncode works inside it, comparing the
 * output file before and after ffmpeg to decide whether to delete it, and throws ToolFailure for
 * runTool to report.
 */
#include "common/tool_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <tuple>

#include "common/termination.h"
#include "common/tool_args.h"

namespace vexa::tools {

int runTool(const char* tool, const std::function<int()>& body) {
  // Must precede body, which may start ffmpeg and polls the descriptor made here.
  installTerminationHandlers();
  try {
    return body();
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", tool, e.what(), tool);
    return kExitUsage;
  } catch (const ToolFailure& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
    return kExitFailure;
  }
}

namespace {

// What identifies a version of a file; nullopt when there is no file.
std::optional<std::tuple<dev_t, ino_t, off_t, long, long>> fileVersion(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  // Size and time catch a rewrite in place, where device and inode stay the same.
  return std::tuple(st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

}  // namespace

int runEncode(const char* tool, const std::vector<std::string>& args, const std::string& output,
              const ProgressCallback& progress) {
  // Taken before ffmpeg starts, as it may overwrite the file. Absent before and present after
  // counts as a change; absent both times does not.
  auto before = fileVersion(output);
  FfmpegOutcome outcome = runFfmpeg(args, progress);
  if (outcome.kind == FfmpegOutcome::Kind::kSucceeded) return kExitSuccess;
  // A file ffmpeg never reached (it failed on its input first) is not ours.
  if (fileVersion(output) != before) unlink(output.c_str());
  if (outcome.kind == FfmpegOutcome::Kind::kStopped) {
    std::fprintf(stderr, "%s: stopped by signal %d (%s)\n", tool, outcome.signal,
                 strsignal(outcome.signal));
    // SIGTERM is 15, so that stop exits with 143.
    return 128 + outcome.signal;
  }
  throw ToolFailure("ffmpeg failed: " + outcome.error);
}

void printSecondsProgress(double seconds) {
  std::printf("Completed %lf seconds\n", seconds);
  std::fflush(stdout);
}

void printSecondsEncoderHelp(const char* usage) {
  std::fputs(usage, stdout);
  std::fputs(
      "\n"
      "Prints \"Completed <seconds> seconds\" lines while encoding. Exits 0 on\n"
      "success; otherwise prints one line on stderr, removes OUTPUT and exits\n"
      "non-zero.\n",
      stdout);
}

void printPercentProgress(int percent) {
  std::printf("Completed %d%%\n", percent);
  std::fflush(stdout);
}

}  // namespace vexa::tools
