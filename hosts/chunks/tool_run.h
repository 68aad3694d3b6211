// Runs one ffmpeg or ffprobe process for the chunked conversion, which
// drives its pieces (chunk encodes, the rest, the assembly, the checks) as
// separate tools of its own rather than through one facade conversion.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace vexa::hosts {

struct ToolResult {
  int status = 0;        // exit status; 128+N when killed by signal N, 127 when not started
  bool stopped = false;  // ended because `cancel` was set
  std::string output;    // standard output, whole
  std::string errors;    // the end of the standard error, for messages
};

// Runs argv (argv[0] looked up on PATH) with standard input from /dev/null.
// Each complete line of standard output goes to `onLine` (may be empty)
// as it arrives, and is kept in the answer unless `keepOutput` is false.
// When *cancel becomes true the tool gets SIGTERM (SIGKILL 5 s later).
ToolResult runTool(const std::vector<std::string>& argv,
                   const std::function<void(const std::string&)>& onLine = {},
                   const std::atomic<bool>* cancel = nullptr, bool keepOutput = true);

// "ffmpeg failed (status 1): LAST LINE OF ITS ERRORS" for a failed run.
std::string toolFailure(const std::string& tool, const ToolResult& result);

}  // namespace vexa::hosts
