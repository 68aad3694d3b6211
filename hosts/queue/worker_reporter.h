// Keeps a worker's line in `queue status` current: reports the worker's
// host, pid, running jobs and progress to the queue now and then, from a
// thread of its own, until destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

class WorkerReporter {
 public:
  // What the worker is doing now: jobs running and their mean progress.
  struct Activity {
    int running = 0;
    double progress = 0.0;
  };

  // Reports at once, then every `interval`. `activity` is called from the
  // reporter's thread. A report the queue cannot take is skipped.
  WorkerReporter(JobQueue& queue, std::string name, std::function<Activity()> activity,
                 std::chrono::milliseconds interval = std::chrono::seconds(5));
  // Stops, after a last report that says so.
  ~WorkerReporter();
  WorkerReporter(const WorkerReporter&) = delete;
  WorkerReporter& operator=(const WorkerReporter&) = delete;

 private:
  void report(Activity activity, bool stopped = false);

  JobQueue& queue_;
  const std::string name_;
  const std::function<Activity()> activity_;
  const std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  // GUARDED_BY(mutex_)
  std::thread thread_;
};

}  // namespace vexa::hosts
