// Works through the job queue: up to N jobs at once, each taken under a
// lease that is renewed while it converts. A job's output is written under a
// name of its own beside the final one and takes the final name only while
// this worker still holds the job, so a job taken over by another worker,
// or interrupted, never leaves a half-written file under the final name.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/batch_progress.h"
#include "cli/wakeup.h"
#include "hosts/queue/job_queue.h"
#include "hosts/queue/path_map.h"

namespace vexa::cli {

struct WorkerSettings {
  int jobs = 1;
  bool follow = false;          // wait for new jobs instead of ending when none is pending
  int64_t leaseMillis = 30000;  // renewed every third of it
  ProgressMode progress = ProgressMode::Plain;
  // Where this machine sees the queue's paths (--path-map).
  hosts::PathMap pathMap;
  // Called after a job is done, with the job and its output (watch's --move-done).
  std::function<void(const hosts::JobRecord&, const std::string&)> onDone;
};

class QueueWorker {
 public:
  QueueWorker(hosts::JobQueue& queue, WorkerSettings settings);
  ~QueueWorker();
  // Runs until no job is pending (or, with follow, until a stop request);
  // answers the exit status: 0, 1 when a job failed or the queue did, 130
  // when stopped.
  int run();
  // Makes idle slots look for jobs again at once (any thread).
  void nudge() { idle.notify_all(); }

 private:
  struct Slot;
  void serve(Slot& slot);
  void runJob(Slot& slot, const hosts::JobRecord& job);
  void watchOver();
  bool othersRunning();  // some job is running, here or in another worker  // the main loop:
                         // renewals, cancels, progress

  hosts::JobQueue& queue;
  WorkerSettings settings;
  std::string name = hosts::newWorkerName();
  BatchProgress progress;
  std::mutex mutex;
  Wakeup changed;                // a slot started, ended, or stopped
  std::condition_variable idle;  // new jobs may be there, or a stop came (with `mutex`)
  std::vector<std::unique_ptr<Slot>> slots;
  std::vector<FileOutcome> endedQueue, startedQueue;  // GUARDED_BY(mutex)
  int active = 0;                                     // GUARDED_BY(mutex)
  bool failed = false;                                // GUARDED_BY(mutex)
  std::atomic<bool> stopping{false};
};

}  // namespace vexa::cli
