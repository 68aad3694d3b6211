#include "task/timed_run.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vexa {

TimedRunResult runWithTimeLimit(VXRunTask& task, const std::vector<std::string>& args,
                                double seconds) {
  if (seconds <= 0) return {task.runFull(args), false};
  // runFull, not a callback run: its output is decoded as a whole, exactly
  // as an unlimited read decodes it. A watchdog thread stops the tool.
  std::mutex lock;
  std::condition_variable finished;
  bool done = false, timedOut = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> guard(lock);
    if (!finished.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return done; })) {
      timedOut = true;
      task.terminate();
    }
  });
  TimedRunResult result;
  result.output = task.runFull(args);
  {
    std::lock_guard<std::mutex> guard(lock);
    done = true;
  }
  finished.notify_one();
  watchdog.join();
  result.timedOut = timedOut;
  return result;
}

}  // namespace vexa
