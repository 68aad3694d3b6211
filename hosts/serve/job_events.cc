#include "hosts/serve/job_events.h"

#include <nlohmann/json.hpp>

#include "hosts/queue/job_json.h"

namespace vexa::hosts {
namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kKept = 2000;  // events a reconnecting client may catch up on
constexpr auto kLookEvery = std::chrono::milliseconds(250);

std::string text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The event that says a job is now in `state`.
const char* eventOf(JobState state) {
  return state == JobState::Running  ? "started"
         : state == JobState::Done   ? "done"
         : state == JobState::Failed ? "failed"
                                     : "added";
}

}  // namespace

JobEvents::JobEvents(JobQueue& queue) : queue(queue) {
  look();
  looker = std::thread([this] {
    std::unique_lock<std::mutex> guard(mutex);
    while (!stopping) {
      arrived.wait_for(guard, kLookEvery, [this] { return stopping || soon; });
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
}

void JobEvents::lookNow() {
  std::lock_guard<std::mutex> guard(mutex);
  soon = true;
  arrived.notify_all();
}

void JobEvents::push(const std::string& type, const std::string& data) {
  events.push_back({next++, type, data});
  if (events.size() > kKept) events.pop_front();
}

void JobEvents::look() {
  std::vector<JobRecord> now;
  std::vector<WorkerReport> reports;
  bool pausedNow;
  try {
    now = queue.list();
    reports = queue.workers();
    pausedNow = queue.paused();
  } catch (const QueueError&) {
    return;  // unreachable for now: the next look tries again
  }
  EpochMillis clock = nowMillis();
  Json all = Json::array();
  std::lock_guard<std::mutex> guard(mutex);
  std::map<int64_t, Seen> seen;
  for (const JobRecord& job : now) {
    Json j = jobJson(job);
    auto before = jobs.find(job.id);
    Seen s{job.state, static_cast<int>(job.progress * 1000), 0};
    if (job.state == JobState::Running) {
      s.firstRunning = before != jobs.end() && before->second.state == JobState::Running
                           ? before->second.firstRunning
                           : clock;
      // Time left from the pace so far: the queue keeps no clock of its own.
      double elapsed = static_cast<double>(clock - s.firstRunning) / 1000.0;
      j["percent"] = job.progress * 100.0;
      j["seconds_left"] =
          job.progress > 0.01 && elapsed > 0 ? elapsed * (1 - job.progress) / job.progress : -1.0;
    }
    all.push_back(j);
    if (before == jobs.end()) {
      push("added", text(j));
      // A job can be added and even finished between two looks: a client
      // waiting for its start or its end must still hear of it.
      if (job.state != JobState::Pending) push(eventOf(job.state), text(j));
    } else if (before->second.state != job.state) {
      push(eventOf(job.state), text(j));
    } else if (job.state == JobState::Running && before->second.progress != s.progress) {
      push("progress", text(j));
    }
    seen[job.id] = s;
  }
  for (const auto& [id, s] : jobs) {
    if (!seen.count(id)) push("removed", text(Json{{"id", id}}));
  }
  jobs.swap(seen);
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
  latest = text(all);
  arrived.notify_all();
}

bool JobEvents::since(int64_t after, std::vector<JobEvent>& out, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> guard(mutex);
  arrived.wait_for(guard, wait, [&] { return stopping || next - 1 > after; });
  if (!events.empty() && after + 1 < events.front().id) return false;
  for (const JobEvent& e : events) {
    if (e.id > after) out.push_back(e);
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

}  // namespace vexa::hosts
