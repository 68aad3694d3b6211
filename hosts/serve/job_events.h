// The queue's changes as a stream of events for the page: it looks at the
// queue ten times a second (so jobs that workers elsewhere run show as
// well as the server's own) and turns what differs into events: job added,
// started, progress (at most once a look; the server's own worker slots
// tell theirs as the engine reports it), waiting, pending again, done,
// failed, removed; a film in chunks with its pieces and its progress over
// them; the counts of each state, workers seen and lost, the queue paused or
// resumed. Recent events are kept so that a client that reconnects gets
// what it missed; one that missed too much gets a refresh.
//
// A look reads what a queue of any length holds few of: the counts, the
// running and waiting jobs, the first pending ones (those workers take
// next), the jobs added since the last look, and the jobs that left those
// it watched. A done or failed job changed by another program (a retry, a
// remove from a terminal) shows in the counts only; a client reads such
// lists in pages (GET /api/jobs) when they move.
//
// Thread-safety: every method from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

struct JobEvent {
  int64_t id = 0;  // increasing; the stream's event id
  // "added", "started", "progress", "waiting", "pending", "done", "failed", "removed",
  // "counts", "workers", "queue"
  std::string type;
  std::string data;  // JSON
  // As the stream sends it ("id: 7\nevent: done\ndata: {...}\n\n"): made
  // once, however many clients it goes to.
  std::string message;
};

// A running job's figures as its conversion reports them.
struct LiveProgress {
  double fraction = 0.0;         // 0..1
  double framesPerSecond = 0.0;  // 0 when unknown, and so on
  double speed = 0.0;
  double secondsLeft = 0.0;
};

class JobEvents {
 public:
  explicit JobEvents(JobQueue& queue);
  ~JobEvents();
  // The events after `after`; false when some of them are gone already
  // (the caller sends a refresh). Waits up to `wait` for one to come.
  bool since(int64_t after, std::vector<JobEvent>& out, std::chrono::milliseconds wait);
  // The same as the stream sends them: their messages appended to `out`,
  // `after` moved to the last one.
  bool since(int64_t& after, std::string& out, std::chrono::milliseconds wait);
  int64_t last();
  // What a refresh starts from: {"counts", "paused", "jobs": the running
  // and waiting jobs}.
  std::string snapshot();
  // The refresh event as the stream sends it, `after` set to its id.
  std::string refresh(int64_t& after);
  // Looks at the queue at once, not at the next tick: this server changed it.
  void lookNow();
  // This server removed job `id` (cancel, delete): said at once, since a
  // look does not see a job go that was not running.
  void removed(int64_t id);
  // This server changed job `id` (retry): the next look, at once, reads it.
  void changed(int64_t id);
  // The engine converting job `id` in this server reported `progress`:
  // told at once (at most a few times a second), not at the next look of
  // what the job's lease recorded. Once a look has seen the job running.
  void progressed(int64_t id, const LiveProgress& progress);
  void stop();

 private:
  struct Seen {
    JobState state;
    int progress;  // per mille
    int64_t firstRunning;
  };
  // What the engine last reported of a job of this server's own slots.
  struct Reported {
    LiveProgress progress;
    std::chrono::steady_clock::time_point at, told;  // reported; last told in an event
    int toldPerMille = -1;
  };
  void look();
  // Whether this look counts the jobs: it saw a change, or the last count
  // is old.
  bool mustCount(const std::vector<JobRecord>& watched, const std::vector<JobRecord>& fresh,
                 const std::map<int64_t, std::optional<JobRecord>>& lookedUp);
  void push(const std::string& type, const std::string& data);  // with mutex held
  // Whether some events after `after` are not kept (with mutex held).
  bool gone(int64_t after) const;

  JobQueue& queue;
  std::mutex mutex;
  std::condition_variable arrived;  // an event came, or stop()
  std::condition_variable wake;     // the looker: look now, or stop
  std::deque<JobEvent> events;      // GUARDED_BY(mutex)
  int64_t next = 1;                 // GUARDED_BY(mutex)
  std::map<int64_t, Seen> tracked;  // GUARDED_BY(mutex): the jobs the last look watched
  // GUARDED_BY(mutex): the running jobs as the last look described them
  std::map<int64_t, nlohmann::ordered_json> shown;
  std::map<int64_t, Reported> reported;  // GUARDED_BY(mutex): by the engine, of running jobs
  std::set<int64_t> asked;               // GUARDED_BY(mutex): changed() ids not looked at yet
  int64_t newestId = -1;                 // GUARDED_BY(mutex): -1 before the first look
  StateCounts counts;                    // GUARDED_BY(mutex)
  EpochMillis countedAt = 0;             // GUARDED_BY(mutex)
  std::map<std::string, bool> workers;   // GUARDED_BY(mutex): name, alive
  std::string latest = "{}";             // GUARDED_BY(mutex)
  bool paused = false;                   // GUARDED_BY(mutex)
  bool stopping = false;                 // GUARDED_BY(mutex)
  bool soon = false;                     // GUARDED_BY(mutex): lookNow() asked
  std::thread looker;
};

}  // namespace vexa::hosts
