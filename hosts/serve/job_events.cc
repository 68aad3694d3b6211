#include "hosts/serve/job_events.h"

#include <nlohmann/json.hpp>

#include "hosts/queue/job_json.h"
#include "hosts/queue/split_jobs.h"

namespace vexa::hosts {
namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kKept = 2000;  // events a reconnecting client may catch up on
constexpr auto kLookEvery = std::chrono::milliseconds(100);
// Jobs added since the last look that one look reads; more wait for the next.
constexpr int64_t kNewPerLook = 500;
// Running and waiting jobs a look follows (a queue has as many as it has
// worker slots and split jobs), and the first pending ones: more than
// workers can take between two looks.
constexpr int64_t kTrackedMost = 10000;
constexpr int64_t kFirstPendingWatched = 200;
// Counting a long queue reads all of it (an index of it, in the embedded
// store): a look counts when it saw a change, or this long after the last
// count, for the changes of jobs no look watches.
constexpr EpochMillis kCountEvery = 2000;
// The engine reports a job's progress many times a second: told at most
// this often. And while its reports are this fresh, what the job's lease
// recorded (a second or more behind) is not told.
constexpr auto kTellEvery = std::chrono::seconds(1);
constexpr auto kReportsFresh = std::chrono::seconds(3);

std::string text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The event that says a job known before is now in `state` (a new one is
// "added").
const char* eventOf(JobState state) {
  switch (state) {
    case JobState::Running:
      return "started";
    case JobState::Done:
      return "done";
    case JobState::Failed:
      return "failed";
    case JobState::Waiting:
      return "waiting";
    case JobState::Pending:
      break;
  }
  // Back to pending: a film whose pieces are done (its join is next), a
  // retry, a job its worker handed back.
  return "pending";
}

bool tracks(JobState state) { return state == JobState::Running || state == JobState::Waiting; }

// A running job's figures as the engine reported them.
void overlay(Json& job, const LiveProgress& p) {
  job["progress"] = p.fraction;
  job["percent"] = p.fraction * 100.0;
  if (p.framesPerSecond > 0) job["fps"] = p.framesPerSecond;
  if (p.speed > 0) job["speed"] = p.speed;
  if (p.secondsLeft > 0) job["seconds_left"] = p.secondsLeft;
}

bool operator!=(const StateCounts& a, const StateCounts& b) {
  return a.pending != b.pending || a.running != b.running || a.done != b.done ||
         a.failed != b.failed || a.waiting != b.waiting;
}

}  // namespace

JobEvents::JobEvents(JobQueue& queue) : queue(queue) {
  look();
  looker = std::thread([this] {
    std::unique_lock<std::mutex> guard(mutex);
    while (!stopping) {
      wake.wait_for(guard, kLookEvery, [this] { return stopping || soon; });
      if (stopping) break;
      soon = false;
      guard.unlock();
      look();
      guard.lock();
    }
  });
}

JobEvents::~JobEvents() {
  stop();
  looker.join();
}

void JobEvents::stop() {
  std::lock_guard<std::mutex> guard(mutex);
  stopping = true;
  arrived.notify_all();
  wake.notify_all();
}

void JobEvents::lookNow() {
  std::lock_guard<std::mutex> guard(mutex);
  soon = true;
  wake.notify_all();
}

void JobEvents::removed(int64_t id) {
  std::lock_guard<std::mutex> guard(mutex);
  tracked.erase(id);
  push("removed", text(Json{{"id", id}}));
  soon = true;  // the counts moved
  arrived.notify_all();
  wake.notify_all();
}

void JobEvents::changed(int64_t id) {
  std::lock_guard<std::mutex> guard(mutex);
  asked.insert(id);
  soon = true;
  wake.notify_all();
}

void JobEvents::progressed(int64_t id, const LiveProgress& progress) {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> guard(mutex);
  auto job = shown.find(id);
  if (job == shown.end()) return;  // a look tells its start first
  Reported& r = reported[id];
  r.progress = progress;
  r.at = now;
  int perMille = static_cast<int>(progress.fraction * 1000);
  if (perMille == r.toldPerMille || now - r.told < kTellEvery) return;
  r.told = now;
  r.toldPerMille = perMille;
  Json j = job->second;
  overlay(j, progress);
  j["reported_at"] = nowMillis();
  push("progress", text(j));
  arrived.notify_all();
}

void JobEvents::push(const std::string& type, const std::string& data) {
  int64_t id = next++;
  events.push_back({id, type, data,
                    "id: " + std::to_string(id) + "\nevent: " + type + "\ndata: " + data + "\n\n"});
  if (events.size() > kKept) events.pop_front();
}

void JobEvents::look() {
  int64_t newest;
  std::set<int64_t> wanted, lookUp;
  {
    std::lock_guard<std::mutex> guard(mutex);
    newest = newestId;
    wanted.swap(asked);
    lookUp = wanted;
    for (const auto& [id, seen] : tracked) lookUp.insert(id);
  }
  std::optional<StateCounts> countsNow;
  std::vector<JobRecord> watched, fresh;
  std::map<int64_t, std::optional<JobRecord>> lookedUp;
  std::map<int64_t, std::vector<JobRecord>> pieces;  // of the split jobs told
  std::vector<WorkerReport> reports;
  bool pausedNow;
  try {
    // Workers take the pending jobs of the lowest ids first: a job that
    // starts and ends between two looks was among the first pending ones.
    for (JobState state : {JobState::Running, JobState::Waiting, JobState::Pending}) {
      int64_t most = state == JobState::Pending ? kFirstPendingWatched : kTrackedMost;
      for (JobRecord& job : queue.page({.state = state, .limit = most}).jobs)
        watched.push_back(std::move(job));
    }
    if (newest < 0) {
      // The first look starts from the newest job: what was there before
      // is the clients' to read in pages.
      int64_t total = queue.page({.limit = 0}).total;
      JobPage last = queue.page({.offset = std::max<int64_t>(0, total - 1), .limit = 1});
      newest = last.jobs.empty() ? 0 : last.jobs.back().id;
    } else {
      fresh = queue.page({.afterId = newest, .limit = kNewPerLook}).jobs;
    }
    for (const JobRecord& job : watched) lookUp.erase(job.id);
    for (const JobRecord& job : fresh) lookUp.erase(job.id);
    for (int64_t id : lookUp) lookedUp[id] = queue.job(id);
    // A film in chunks is told with its pieces and its progress over them
    // while they convert and when it changes; not while it waits its turn.
    auto splitOf = [&](const JobRecord& job, bool always) {
      if (isSplit(job) && (always || tracks(job.state))) pieces[job.id] = queue.pieces(job.id);
    };
    for (const JobRecord& job : watched) splitOf(job, false);
    for (const JobRecord& job : fresh) splitOf(job, true);
    for (const auto& [id, job] : lookedUp) {
      if (job) splitOf(*job, true);
    }
    if (mustCount(watched, fresh, lookedUp)) countsNow = queue.counts();
    reports = queue.workers();
    pausedNow = queue.paused();
  } catch (const QueueError&) {
    // Unreachable for now: the next look tries again, the asked ones too.
    std::lock_guard<std::mutex> guard(mutex);
    asked.insert(wanted.begin(), wanted.end());
    return;
  }
  EpochMillis clock = nowMillis();
  std::lock_guard<std::mutex> guard(mutex);
  const int64_t before = next;
  const auto freshSince = std::chrono::steady_clock::now() - kReportsFresh;
  std::map<int64_t, Seen> seen;
  std::map<int64_t, Json> shownNow;
  // The engine's last report of a job this server converts, while fresh.
  auto reportOf = [&](int64_t id) -> const LiveProgress* {
    auto r = reported.find(id);
    return r != reported.end() && r->second.at > freshSince ? &r->second.progress : nullptr;
  };
  Json busy = Json::array();  // the running and waiting jobs, for a refresh
  // What this look saw of the job: when it began running as far as the
  // looks know.
  auto progressOf = [&](const JobRecord& job) {
    auto split = pieces.find(job.id);
    return split != pieces.end() ? splitProgress(job, split->second) : job.progress;
  };
  auto see = [&](const JobRecord& job) {
    auto before = tracked.find(job.id);
    int64_t since = before != tracked.end() && before->second.state == JobState::Running
                        ? before->second.firstRunning
                        : clock;
    seen[job.id] = {job.state, static_cast<int>(progressOf(job) * 1000), since};
  };
  auto asJson = [&](const JobRecord& job) {
    auto split = pieces.find(job.id);
    return split != pieces.end() ? splitJobJson(job, split->second) : jobJson(job);
  };
  // The job as an event tells it: a running one with its time left. Made
  // only for the jobs an event or a refresh tells of: most watched jobs
  // are pending ones that did not move.
  auto describe = [&](const JobRecord& job) {
    Json j = asJson(job);
    if (job.state == JobState::Running) {
      // Time left from the pace so far: the queue keeps no clock of its own.
      double elapsed = static_cast<double>(clock - seen[job.id].firstRunning) / 1000.0;
      double progress = j["progress"].get<double>();
      j["percent"] = progress * 100.0;
      j["seconds_left"] =
          progress > 0.01 && elapsed > 0 ? elapsed * (1 - progress) / progress : -1.0;
      shownNow[job.id] = j;
      if (const LiveProgress* p = reportOf(job.id)) overlay(j, *p);
    }
    if (tracks(job.state)) busy.push_back(j);
    return j;
  };
  for (const JobRecord& job : fresh) {
    see(job);
    Json j = describe(job);
    push("added", text(j));
    // A job can be added and even finished between two looks: a client
    // waiting for its start or its end must still hear of it.
    if (job.state != JobState::Pending) push(eventOf(job.state), text(j));
    newest = std::max(newest, job.id);
  }
  for (const JobRecord& job : watched) {
    if (seen.count(job.id)) continue;  // new in this look: said above
    auto before = tracked.find(job.id);
    std::optional<Seen> was;
    if (before != tracked.end()) was = before->second;
    see(job);
    const char* event = nullptr;
    if (!was) {
      // A pending job that only came among the first ones is no news,
      // unless this server retried it.
      if (job.state != JobState::Pending || wanted.count(job.id)) event = eventOf(job.state);
    } else if (was->state != job.state) {
      event = eventOf(job.state);
    } else if (tracks(job.state) && was->progress != seen[job.id].progress && !reportOf(job.id)) {
      event = "progress";
    }
    if (!event && !tracks(job.state)) continue;
    Json j = describe(job);
    if (event) push(event, text(j));
  }
  // Jobs that left the watched ones, and those this server changed.
  for (const auto& [id, job] : lookedUp) {
    auto before = tracked.find(id);
    if (!job) {
      if (before != tracked.end()) push("removed", text(Json{{"id", id}}));
      continue;
    }
    // A job that moved on while the pages were read (pending when the
    // running ones were read, running when the pending ones were) is in
    // none of them: it stays followed, or its end would never be told.
    bool moved = before == tracked.end() || before->second.state != job->state;
    if (tracks(job->state)) see(*job);
    if (!moved && !tracks(job->state)) continue;  // slid out of the first pending ones
    Json j = tracks(job->state) ? describe(*job) : asJson(*job);
    if (moved) push(eventOf(job->state), text(j));
  }
  tracked.swap(seen);
  shown.swap(shownNow);
  for (auto r = reported.begin(); r != reported.end();) {
    r = shown.count(r->first) ? std::next(r) : reported.erase(r);
  }
  newestId = newest;
  if (countsNow) {
    countedAt = clock;
    if (*countsNow != counts) push("counts", text(countsJson(*countsNow)));
    counts = *countsNow;
  }
  std::map<std::string, bool> alive;
  Json list = Json::array();
  for (const WorkerReport& w : reports) {
    bool live = !w.stopped && clock - w.lastSeen < 30000;
    alive[w.name] = live;
    list.push_back({{"name", w.name}, {"host", w.host}, {"running", w.running}, {"alive", live}});
  }
  if (alive != workers) push("workers", text(list));
  workers.swap(alive);
  if (pausedNow != paused) push("queue", text(Json{{"paused", pausedNow}}));
  paused = pausedNow;
  latest = text(Json{{"counts", countsJson(counts)}, {"paused", pausedNow}, {"jobs", busy}});
  // Only news wakes the streams: a hundred of them woken ten times a
  // second for nothing cost more than the looks themselves.
  if (next != before) arrived.notify_all();
}

bool JobEvents::mustCount(const std::vector<JobRecord>& watched,
                          const std::vector<JobRecord>& fresh,
                          const std::map<int64_t, std::optional<JobRecord>>& lookedUp) {
  std::lock_guard<std::mutex> guard(mutex);
  if (!fresh.empty() || !lookedUp.empty() || nowMillis() - countedAt >= kCountEvery) return true;
  if (watched.size() != tracked.size()) return true;
  for (const JobRecord& job : watched) {
    auto before = tracked.find(job.id);
    if (before == tracked.end() || before->second.state != job.state) return true;
  }
  return false;
}

bool JobEvents::since(int64_t after, std::vector<JobEvent>& out, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> guard(mutex);
  if (gone(after)) return false;
  arrived.wait_for(guard, wait, [&] { return stopping || next - 1 > after; });
  if (gone(after)) return false;
  for (const JobEvent& e : events) {
    if (e.id > after) out.push_back(e);
  }
  return true;
}

bool JobEvents::since(int64_t& after, std::string& out, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> guard(mutex);
  if (gone(after)) return false;
  arrived.wait_for(guard, wait, [&] { return stopping || next - 1 > after; });
  if (gone(after)) return false;
  // The events are in the order of id: the first one after `after` is
  // that many from the end.
  size_t newer =
      static_cast<size_t>(std::min<int64_t>(next - 1 - after, static_cast<int64_t>(events.size())));
  for (auto e = events.end() - static_cast<std::ptrdiff_t>(newer); e != events.end(); ++e) {
    out += e->message;
    after = e->id;
  }
  return true;
}

int64_t JobEvents::last() {
  std::lock_guard<std::mutex> guard(mutex);
  return next - 1;
}

std::string JobEvents::snapshot() {
  std::lock_guard<std::mutex> guard(mutex);
  return latest;
}

std::string JobEvents::refresh(int64_t& after) {
  std::lock_guard<std::mutex> guard(mutex);
  after = next - 1;
  return "id: " + std::to_string(after) + "\nevent: refresh\ndata: " + latest + "\n\n";
}

bool JobEvents::gone(int64_t after) const {
  // An id above the last one comes from an earlier run of the server.
  return after > next - 1 || (!events.empty() && after + 1 < events.front().id);
}

}  // namespace vexa::hosts
