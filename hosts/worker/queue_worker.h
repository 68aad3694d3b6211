// Works through the job queue: up to N jobs at once, each taken under a
// lease that is renewed while it converts. A job's output is written under a
// name of its own beside the final one and takes the final name only while
// this worker still holds the job, so a job taken over by another worker,
// or interrupted, never leaves a half-written file under the final name.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/chunks/film_plan.h"
#include "hosts/queue/job_queue.h"
#include "hosts/queue/path_map.h"
#include "hosts/worker/job_conversion.h"
#include "hosts/worker/job_progress.h"
#include "hosts/worker/plan_seal.h"
#include "hosts/worker/wakeup.h"

namespace vexa::hosts {

struct WorkerSettings {
  int jobs = 1;
  bool follow = false;          // wait for new jobs instead of ending when none is pending
  int64_t leaseMillis = 30000;  // renewed every third of it
  // Progress reported every tenth of a second; otherwise only as often as
  // the leases are renewed.
  bool liveProgress = true;
  MakeJobConversion makeConversion;
  // The host's stop request: polled, and `wakeOnStop` hands it the wakeup
  // to notify when the request comes (nullptr: none any more).
  std::function<bool()> stopRequested = [] { return false; };
  std::function<void(Wakeup*)> wakeOnStop = [](Wakeup*) {};
  // What happens in this process (a job added here, a slot freed, a stop)
  // wakes an idle slot at once, and so does what the store announces of
  // other processes (JobQueue::watchChanges). What it cannot announce is
  // looked for this often: everything, on a store that announces nothing;
  // another worker's job ending and a resume, on one that announces new
  // jobs only.
  int64_t pollMillis = 250;
  // And everything at least this often, for what no store announces: a
  // lease that lapsed.
  int64_t netMillis = 2000;
  // Where this machine sees the queue's paths (--path-map).
  hosts::PathMap pathMap;
  // The folders a job may read and write in (--allow; the path map's local
  // prefixes when none was given); empty: anywhere (job_check.h).
  std::vector<std::string> allowedRoots;
  // The key that seals the plans this worker leaves in a split film's
  // pieces (plan_seal.h); "" for this user's own.
  std::string planKeyFile;
  // A source that is a symbolic link is refused, not followed (watch, which
  // takes no link as a source).
  bool refuseLinks = false;
  // Each of the engine's progress reports of job `id` as it comes, from the
  // conversion's thread: for a host that shows progress live (the web
  // server's event stream) rather than as the leases record it.
  std::function<void(int64_t id, const ConversionProgress&)> onProgress;
  // Called after a job is done, with the job and its output (watch's --move-done).
  std::function<void(const hosts::JobRecord&, const std::string&)> onDone;
};

class QueueWorker {
 public:
  enum class End { Finished, Failed, Stopped };

  QueueWorker(hosts::JobQueue& queue, WorkerSettings settings, JobProgress& report);
  ~QueueWorker();
  // Runs until no job is pending (or, with follow, until a stop request);
  // Failed when a job failed or the queue did.
  End run();
  // Makes idle slots look for jobs again at once (any thread): a job was
  // added by this process.
  void nudge();

 private:
  struct Slot;
  void serve(Slot& slot);
  void runJob(Slot& slot, const hosts::JobRecord& job);
  // Converts `job`, a piece of the film `film` plans, into its file in
  // `work`, reading the source file `checked` describes; `end` and `fail`
  // end it as runJob's do.
  void runPiece(Slot& slot, const hosts::JobRecord& job, const FilmPlan& film,
                const std::string& work, const struct stat& checked,
                const std::function<void(const std::string&, const std::string&)>& end,
                const std::function<void(const std::string&)>& fail);
  // After a conversion ran out of room in `folder`: says so, and blocks
  // until room is made there or a stop comes.
  void waitForRoom(const hosts::JobRecord& job, const std::string& folder);
  // Tells `text` where the jobs' outcomes are told (any thread).
  void tell(const std::string& text);
  bool stopRequested() const { return settings.stopRequested(); }
  void watchOver();      // the main loop: renewals, cancels, progress
  void watchStore();     // wakes the idle slots on the store's changes, until the slots end
  bool othersRunning();  // some job is running, here or in another worker
  bool pausedNow();      // the queue is paused (false when it cannot be asked)
  // Wakes the idle slots: something happened that may give them a job or
  // let them end.
  void wakeIdle();

  hosts::JobQueue& queue;
  WorkerSettings settings;
  std::string name = hosts::newWorkerName();
  PlanSeal seal;
  JobProgress& progress;
  std::mutex mutex;
  Wakeup changed;        // a slot started, ended, or stopped
  Wakeup storeWatchEnd;  // the slots have all ended, and so
  std::atomic<bool> storeWatchEnded{false};
  hosts::JobQueue::ChangeNotice notice = hosts::JobQueue::ChangeNotice::None;
  std::condition_variable idle;  // `events` moved, or a stop came (with `mutex`)
  uint64_t events = 0;           // GUARDED_BY(mutex); counts wakeIdle() calls
  std::vector<std::unique_ptr<Slot>> slots;
  std::vector<FileOutcome> endedQueue, startedQueue;  // GUARDED_BY(mutex)
  int active = 0;                                     // GUARDED_BY(mutex)
  int idleSlots = 0;                                  // GUARDED_BY(mutex); slots waiting for a job
  bool failed = false;                                // GUARDED_BY(mutex)
  std::atomic<bool> stopping{false};
};

}  // namespace vexa::hosts
