// A persistent queue of conversion jobs that survives a stop, shared by the
// workers of one machine (the SQLite store) or of several (a server store).
// Hosts add jobs, workers take them one at a time under a lease they renew
// while converting, and end them with finish or fail.
//
// The contract below is what every store implements; the tests of the
// queue run the same cases against each store.
//
// Thread-safety: one JobQueue object may be used from several threads at
// once (a worker converting N jobs renews N leases); a store serialises its
// own calls. Several JobQueue objects, in one process or in several, may open
// the same queue at once: every operation is atomic against all of them.
//
// Errors: an operation that cannot reach or change the store throws
// QueueError whose what() is a sentence for the user, saying what to do.
// A refused change (a lease that is no longer held, an unknown id) is not an
// error: it is the operation's answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexa::hosts {

// Waiting: a job split into pieces (a film cut into chunks) while its
// pieces convert; it becomes pending again once none is pending or running,
// and the worker that takes it then joins them.
enum class JobState { Pending, Running, Done, Failed, Waiting };

// "pending", "running", "done", "failed", "waiting": the names lists and
// stores use.
const char* jobStateName(JobState state);
std::optional<JobState> jobStateFromName(const std::string& name);

// Times are milliseconds since the Unix epoch on the store's clock (the
// local clock for an embedded store; a server store may use the server's).
using EpochMillis = int64_t;

// How fast a job converts, as its worker last renewed it.
struct JobPace {
  double framesPerSecond = 0.0;  // frames encoded per second of wall time; 0 when unknown
  double speed = 0.0;            // seconds of media per second of wall time; 0 when unknown
};

struct JobRecord {
  // Set by add: unique within the queue and increasing in the order of
  // adding; never reused after a remove.
  int64_t id = 0;

  // What to convert, as given to add (paths absolute).
  std::string source;
  std::string destination;   // destination code
  std::string outputFolder;  // empty: the source's folder
  std::string outputName;    // base name without extension; empty: the source's
  // The conversion options the job was added with, one command-line
  // argument per element, exactly as given ({"--set", "x=1", "--faststart"}).
  std::vector<std::string> options;
  // Content hash of the conversion definition at add (definitionHash()).
  std::string definitionHash;
  // The source's size in bytes and modification time (nanoseconds since the
  // epoch) at add, so a source changed since can be told apart.
  int64_t sourceSize = 0;
  int64_t sourceMtime = 0;

  // Kept by the store.
  JobState state = JobState::Pending;
  int attempts = 0;             // takes that have not been released
  std::string lastReason;       // why the last attempt failed; empty if none did
  double progress = 0.0;        // 0..1 as last renewed; 1 once done
  std::string leaseHolder;      // the worker holding it; empty unless running
  EpochMillis leaseExpiry = 0;  // when the lease lapses; 0 unless running
  std::string finalOutput;      // the file written; empty unless done
  EpochMillis addedAt = 0;
  EpochMillis endedAt = 0;  // when it became done or failed; 0 otherwise

  // A job split into pieces (split) and its pieces, each a job of its own
  // with the parent's source, destination, output and options.
  int64_t parent = 0;      // a piece: its parent's id; 0 otherwise
  std::string piece;       // a piece: what it converts ("chunk 3", "rest"); "" otherwise
  double weight = 0.0;     // a piece: its share of the parent's work (seconds of video)
  std::string workFolder;  // a split job and its pieces: where the pieces' files go
  // A piece: what its worker needs to convert it without planning the film
  // again, as the worker that split the film wrote it; "" in records from
  // before it was kept. Not trusted more than any other field.
  std::string plan;

  // The pace of the latest attempt as its worker last renewed it; zero from
  // a take until the first renewal that knows it.
  JobPace pace;
};

struct StateCounts {
  int64_t pending = 0, running = 0, done = 0, failed = 0, waiting = 0;
};

struct AddResult {
  int64_t id = 0;
  bool added = false;  // false: an equal job was already there (see add)
};

// How one worker is doing, as it last reported.
struct WorkerReport {
  std::string name;  // newWorkerName()
  std::string host;
  int64_t pid = 0;
  int running = 0;           // jobs it converts now
  double progress = 0.0;     // 0..1, over its running jobs
  bool stopped = false;      // its last report: it ended
  EpochMillis lastSeen = 0;  // set by the store
};

// Which jobs one page of a list holds: those in `state` (every state when
// none) whose id is above `afterId`, in the order of id, from the
// `offset`-th of them on, at most `limit`.
struct JobSlice {
  std::optional<JobState> state = std::nullopt;  // every state
  int64_t afterId = 0;
  int64_t offset = 0;
  int64_t limit = 100;
};

struct JobPage {
  std::vector<JobRecord> jobs;
  int64_t total = 0;  // how many jobs the slice's state and afterId take in all
};

class QueueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JobQueue {
 public:
  virtual ~JobQueue() = default;
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Records `job` as pending (only its "as given" fields are read; the rest
  // start as in a default JobRecord) and answers its new id.
  // With `onlyIfNew`, a job of the same source, destination, output folder
  // and output name whose sourceSize and sourceMtime are equal, in any
  // state, stops the add: the answer is that job's id with added = false.
  // A watch folder adds this way, so a file done before is not done again
  // unless it changed.
  virtual AddResult add(const JobRecord& job, bool onlyIfNew = false) = 0;

  // Takes the pending job of the lowest id for `worker` and answers it as
  // it is now: running, attempts one more, leaseHolder = worker,
  // leaseExpiry = now + leaseMillis. A running job whose lease has lapsed
  // counts as pending here (its worker is gone); if it already had
  // maxAttempts takes it becomes failed instead, with lastReason "the worker
  // converting it stopped answering (N attempts)", and is not answered.
  // None when nothing is pending, or the queue is paused (setPaused).
  virtual std::optional<JobRecord> take(const std::string& worker, int64_t leaseMillis) = 0;

  // Extends the lease of job `id` to now + leaseMillis and records
  // `progress` and `pace`, if `worker` still holds it (running, leaseHolder = worker,
  // lease not lapsed). False otherwise: the job was taken over, retried or
  // removed, and the worker must stop and discard its output.
  virtual bool renew(int64_t id, const std::string& worker, int64_t leaseMillis, double progress,
                     const JobPace& pace = {}) = 0;

  // Marks job `id` done with `finalOutput`, progress 1, if `worker` still
  // holds its lease (as for renew). False otherwise, and nothing changes.
  // A job that is done is never taken again (only retry brings it back).
  virtual bool finish(int64_t id, const std::string& worker, const std::string& finalOutput) = 0;

  // Ends the attempt of job `id` with `reason`, if `worker` still holds its
  // lease: failed when it has had maxAttempts takes, pending otherwise;
  // lastReason = reason either way. False when the lease was not held.
  virtual bool fail(int64_t id, const std::string& worker, const std::string& reason) = 0;

  // Returns job `id` to pending at once, the attempt not counted (the
  // worker was interrupted, not the job at fault), if `worker` holds it.
  virtual bool release(int64_t id, const std::string& worker) = 0;

  // Makes job `id` pending again with no attempts and no reason, unless it
  // is running or waiting. False when there is no such job, it is running or
  // waiting, or it is a piece (its parent is retried instead). A split job
  // starts over: its pieces are removed and its work folder forgotten.
  virtual bool retry(int64_t id) = 0;
  // retry of every failed job that is not a piece; answers how many.
  virtual int64_t retryFailed() = 0;

  // Removes job `id` in any state (a running job's worker then finds its
  // renew refused), and with it the rest of its split job: the parent and
  // every piece. False when there is no such job.
  virtual bool remove(int64_t id) = 0;
  // Removes every done job that is not a piece, and the pieces of those it
  // removes; answers how many jobs that are not pieces it removed.
  virtual int64_t removeDone() = 0;

  // Splits job `id`, which `worker` holds, into `pieces`: each is added as
  // pending (only its piece, weight and plan are read; the rest is the parent's,
  // with parent = id and workFolder), and the parent becomes waiting with
  // `workFolder`, its lease ended and the attempt not counted. False when
  // the lease was not held, and nothing changes.
  virtual bool split(int64_t id, const std::string& worker, const std::string& workFolder,
                     const std::vector<JobRecord>& pieces) = 0;
  // The pieces of job `parent`, in the order of id.
  virtual std::vector<JobRecord> pieces(int64_t parent) = 0;
  // Ends job `id` failed with `reason` whatever its attempts (a piece of it
  // failed for good), if `worker` holds its lease.
  virtual bool failNow(int64_t id, const std::string& worker, const std::string& reason) = 0;

  // Every job in the order of id.
  virtual std::vector<JobRecord> list() = 0;
  // One page of the jobs, for lists of a queue too long to read whole (a
  // web page's, a poller's "what is new"): the stores answer it without
  // reading the jobs it leaves out.
  virtual JobPage page(const JobSlice& slice);
  // One job; none when there is no such id.
  virtual std::optional<JobRecord> job(int64_t id) = 0;
  // How many jobs are in each state (a running job with a lapsed lease is
  // still counted as running until a take reclaims it).
  virtual StateCounts counts() = 0;
  // The running jobs in the order of id, and how many jobs not done were
  // added with a definition hash other than `hash`: what status shows. A
  // store that can answer these without reading every job overrides them.
  virtual std::vector<JobRecord> running();
  virtual int64_t unfinishedOfOtherDefinition(const std::string& hash);
  // The newest job, not a piece, converting the same source to the same
  // output as `like` (source, destination, output folder and output name
  // equal): what a watch folder looks for when a file it took before is
  // complete again. None when there is none (a store may also answer none
  // once the newest such job was removed, even if an older one is left).
  virtual std::optional<JobRecord> newestOfOutput(const JobRecord& like);

  // Asked just before the output takes its final name: true when `worker`
  // still holds job `id` and may rename, its lease renewed. A store whose
  // workers run on several machines makes this a check-and-set, so that of
  // two workers that both converted the job only the holder renames; the
  // embedded store's lease check is renew's.
  virtual bool claimOutput(int64_t id, const std::string& worker, int64_t leaseMillis,
                           const std::string& finalOutput) {
    return renew(id, worker, leaseMillis, 1.0);
  }

  // Ends `worker`'s attempt of job `id` because this worker cannot see its
  // source (shared storage not mounted here): the attempt is not counted,
  // lastReason = reason, and the job goes to another worker; this worker is
  // not given it again for a while. A store whose workers all share one
  // machine has no other worker to leave it to: there it is fail().
  virtual bool setAside(int64_t id, const std::string& worker, const std::string& reason) {
    return fail(id, worker, reason);
  }

  // A paused queue starts nothing: take answers none to every worker, while
  // the jobs running go on to their end (renew, finish, fail and release
  // work as ever). A job whose worker stopped answering waits for the
  // resume too. The state is kept in the store, so every worker of the
  // queue obeys it, wherever it runs, and it outlasts a restart.
  virtual void setPaused(bool paused) = 0;
  virtual bool paused() = 0;

  // What waitForChange sees of the changes other JobQueue objects make, in
  // this process or in another.
  enum class ChangeNotice {
    None,       // nothing: waitForChange waits out its time, and the caller polls
    NewJobs,    // a job becoming pending (added, handed back, retried)
    AnyChange,  // every change, a job's end too
  };
  // Starts watching for other objects' changes (once; a later call answers
  // the same) and answers what waitForChange sees of them. A change made
  // after this call ends the next wait at once, however late it comes.
  virtual ChangeNotice watchChanges() { return ChangeNotice::None; }
  // Blocks until a change watchChanges said it sees may have been made
  // since the last wait returned, until `timeout` has passed, or until the
  // descriptor `interrupt` is readable (-1: none). It may also return early
  // when it cannot tell (the server away), and never throws. For one thread
  // at a time; the other operations go on meanwhile.
  virtual void waitForChange(std::chrono::milliseconds timeout, int interrupt);

  // Records how a worker is doing, so status can show every worker. A store
  // without a place for that ignores it.
  virtual void reportWorker(const WorkerReport& report) {}
  // The workers that reported within the last day, by name; empty when the
  // store keeps no reports. lastSeen is on this machine's clock (nowMillis()).
  virtual std::vector<WorkerReport> workers() { return {}; }

 protected:
  JobQueue() = default;
};

struct QueueOptions {
  int maxAttempts = 3;  // takes before a failing job is marked failed
  // How long an operation waits for a queue another process holds locked
  // before it throws QueueError.
  int lockWaitMillis = 10000;
  // The server's password when the URL has none (--queue-password-file,
  // VEXA_QUEUE_PASSWORD). A secret: never logged.
  std::string password = {};
};

// Opens (creating if need be) the queue at `url`: "sqlite:PATH" for the
// embedded store; other schemes as stores are added (queue_opener.cc keeps
// the table). Throws QueueError for a URL no store takes or a store that
// cannot be opened, saying why.
std::unique_ptr<JobQueue> openQueue(const std::string& url, const QueueOptions& options = {});

// Why openQueue could not take `url` as written, without opening anything
// (a mistyped URL is the user's to fix, not a store that failed); "" when
// its form is right.
std::string queueUrlProblem(const std::string& url);

// The queue used without --queue: $VEXA_QUEUE when set, otherwise
// "sqlite:" + $XDG_STATE_HOME/vexaconverter/queue.db (XDG_STATE_HOME
// defaulting to ~/.local/state).
std::string defaultQueueUrl();

// A name for this worker unique across machines and processes:
// "HOST:PID:RANDOM".
std::string newWorkerName();

// Milliseconds since the epoch on this machine's clock.
EpochMillis nowMillis();

}  // namespace vexa::hosts
