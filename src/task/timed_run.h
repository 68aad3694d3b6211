// Collecting a tool's whole output, as runFull does, but with a time limit
// and a stop the caller can pull: a tool that hangs on one input is stopped
// instead of holding its caller.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "task/run_task.h"

namespace vexa {

struct TimedRunResult {
  std::string output;     // everything the tool printed before it ended
  bool timedOut = false;  // the limit was reached and the tool was stopped
  bool stopped = false;   // `stop` answered true and the tool was stopped
};

// Runs `task` with `args`; `seconds` <= 0 means no limit. The tool is asked
// to stop (SIGTERM, then SIGKILL) once the limit has passed, or once `stop`
// (asked every 50 ms; empty: never) answers true; the run ends when it has.
// `task` must be idle: the limit stops whatever it runs.
TimedRunResult runWithTimeLimit(VXRunTask& task, const std::vector<std::string>& args,
                                double seconds, const std::function<bool()>& stop = nullptr);

}  // namespace vexa
