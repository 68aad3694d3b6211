#include "task/timed_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace vexa {

TimedRunResult runWithTimeLimit(VXRunTask& task, const std::vector<std::string>& args,
                                double seconds, const std::function<bool()>& stop) {
  if (seconds <= 0 && !stop) return {task.runFull(args), false, false};
  if (stop && stop()) return {std::string(), false, true};
  // runFull, not a callback run: its output is decoded as a whole, exactly
  // as an unlimited read decodes it. A watchdog thread stops the tool.
  using Clock = std::chrono::steady_clock;
  constexpr auto kStopLook = std::chrono::milliseconds(50);
  std::optional<Clock::time_point> deadline;
  if (seconds > 0) {
    deadline = Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }
  std::mutex lock;
  std::condition_variable finished;
  bool done = false, timedOut = false, stopped = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> guard(lock);
    while (!done) {
      bool ending = stopped || timedOut;
      Clock::time_point wake = stop || ending ? Clock::now() + kStopLook : *deadline;
      if (deadline && !ending) wake = std::min(wake, *deadline);
      finished.wait_until(guard, wake, [&] { return done; });
      if (done) break;
      if (!ending && stop && stop()) {
        stopped = true;
      } else if (!ending && deadline && Clock::now() >= *deadline) {
        timedOut = true;
      }
      // Again until the run has ended: a tool that had not started yet at
      // the first request is stopped as soon as it has.
      if (stopped || timedOut) task.terminate();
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
  result.stopped = stopped;
  return result;
}

}  // namespace vexa
