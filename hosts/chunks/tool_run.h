// Runs one program for a host: the ffmpeg and ffprobe processes of the
// chunked conversion, which drives its pieces (chunk encodes, the rest, the
// assembly, the checks) as tools of its own rather than through one facade
// conversion, and the web server's runs of the vexa program itself. The
// engine's own tools are started by the library's runner.
//
// A program starts with no signal blocked or ignored, standard input from
// /dev/null and no other descriptor of this process open, in a process
// group of its own (a stop reaches the whole group), and dies with its host:
// a host killed outright leaves no program of its running.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace vexa::hosts {

struct ToolResult {
  int status = 0;        // exit status; 128+N when killed by signal N, 127 when not started
  bool started = true;   // false: it could not be started, `errors` says why
  bool stopped = false;  // ended because `cancel` was set
  std::string output;    // standard output, whole
  std::string errors;    // the end of the standard error, for messages
};

struct ToolRun {
  std::vector<std::string> argv;
  std::string program;  // the file to run; "": argv[0], looked up on PATH
  // The program's environment; null: this process's.
  const std::vector<std::string>* environment = nullptr;
  // Each complete line of standard output, as it arrives; may be empty.
  std::function<void(const std::string&)> onLine;
  // When *cancel becomes true the program gets SIGTERM (SIGKILL 5 s later).
  const std::atomic<bool>* cancel = nullptr;
  bool keepOutput = true;    // standard output kept in the answer
  bool wholeErrors = false;  // all of standard error kept, not its end only
  // Descriptors the program gets at their own numbers (a held source,
  // vexa/held_source.h); no other descriptor of this process reaches it.
  std::vector<int> passedDescriptors;
};
ToolResult runTool(const ToolRun& run);

// The same, for the common case.
ToolResult runTool(const std::vector<std::string>& argv,
                   const std::function<void(const std::string&)>& onLine = {},
                   const std::atomic<bool>* cancel = nullptr, bool keepOutput = true);

// "ffmpeg failed (status 1): LAST LINE OF ITS ERRORS" for a failed run.
std::string toolFailure(const std::string& tool, const ToolResult& result);

}  // namespace vexa::hosts
