/*
 * Runs a loop on its own thread that asks the callback for the current activity and sends it to
 * the queue. The mutex guards only the stop flag. The queue and whatever the callback uses must
 * outlive the reporter.
 */
#include "hosts/queue/worker_reporter.h"

#include <unistd.h>

#include "hosts/queue/source_reach.h"

namespace vexa::hosts {

WorkerReporter::WorkerReporter(JobQueue& queue, std::string name,
                               std::function<Activity()> activity,
                               std::chrono::milliseconds interval)
    : queue_(queue), name_(std::move(name)), activity_(std::move(activity)), interval_(interval) {
  // Started in the body, once all members exist.
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      // Released while reporting, so a slow queue does not hold the lock.
      lock.unlock();
      report(activity_());
      lock.lock();
      // The flag is tested before waiting, so a stop during a report is not missed.
      wake_.wait_for(lock, interval_, [this] { return stopping_; });
    }
  });
}

WorkerReporter::~WorkerReporter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined first, so no live report can follow the one saying stopped.
  thread_.join();
  report({}, true);
}

void WorkerReporter::report(Activity activity, bool stopped) {
  try {
    queue_.reportWorker({.name = name_,
                         .host = hostName(),
                         .pid = ::getpid(),
                         .running = activity.running,
                         .progress = activity.progress,
                         .stopped = stopped});
  } catch (const QueueError&) {
    // The next report may get through; the jobs matter more than the line.
  }
}

}  // namespace vexa::hosts
