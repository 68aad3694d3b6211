// The event stream's looks at a real SQLite queue, with a job moving on
// exactly while a look reads the queue's pages: the interleavings that a
// loaded machine makes only now and then, made here every time.
#include "hosts/serve/job_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace vexa::test {
namespace {

using hosts::JobQueue;
using hosts::JobRecord;
using hosts::JobState;

// A real queue that runs a test's step when a look reads a page of jobs
// in a given state (none: the page of every state), each step once, in
// order.
class QueueWithSteps : public JobQueue {
 public:
  struct Step {
    std::optional<JobState> atPage;
    std::function<void(JobQueue&)> act;
  };
  explicit QueueWithSteps(std::unique_ptr<JobQueue> inner) : inner(std::move(inner)) {}

  void then(Step step) {
    std::lock_guard<std::mutex> guard(mutex);
    steps.push_back(std::move(step));
  }
  bool allDone() {
    std::lock_guard<std::mutex> guard(mutex);
    return steps.empty();
  }

  hosts::JobPage page(const hosts::JobSlice& slice) override {
    std::function<void(JobQueue&)> act;
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (!steps.empty() && steps.front().atPage == slice.state) {
        act = std::move(steps.front().act);
        steps.pop_front();
      }
    }
    if (act) act(*inner);
    return inner->page(slice);
  }

  hosts::AddResult add(const JobRecord& job, bool onlyIfNew) override {
    return inner->add(job, onlyIfNew);
  }
  std::optional<JobRecord> take(const std::string& worker, int64_t lease) override {
    return inner->take(worker, lease);
  }
  bool renew(int64_t id, const std::string& worker, int64_t lease, double progress,
             const hosts::JobPace& pace) override {
    return inner->renew(id, worker, lease, progress, pace);
  }
  bool finish(int64_t id, const std::string& worker, const std::string& output) override {
    return inner->finish(id, worker, output);
  }
  bool fail(int64_t id, const std::string& worker, const std::string& reason) override {
    return inner->fail(id, worker, reason);
  }
  bool release(int64_t id, const std::string& worker) override {
    return inner->release(id, worker);
  }
  bool retry(int64_t id) override { return inner->retry(id); }
  int64_t retryFailed() override { return inner->retryFailed(); }
  bool remove(int64_t id) override { return inner->remove(id); }
  int64_t removeDone() override { return inner->removeDone(); }
  bool split(int64_t id, const std::string& worker, const std::string& folder,
             const std::vector<JobRecord>& pieces) override {
    return inner->split(id, worker, folder, pieces);
  }
  std::vector<JobRecord> pieces(int64_t parent) override { return inner->pieces(parent); }
  bool failNow(int64_t id, const std::string& worker, const std::string& reason) override {
    return inner->failNow(id, worker, reason);
  }
  std::vector<JobRecord> list() override { return inner->list(); }
  std::optional<JobRecord> job(int64_t id) override { return inner->job(id); }
  hosts::StateCounts counts() override { return inner->counts(); }
  void setPaused(bool paused) override { inner->setPaused(paused); }
  bool paused() override { return inner->paused(); }

 private:
  std::unique_ptr<JobQueue> inner;
  std::mutex mutex;
  std::deque<Step> steps;  // GUARDED_BY(mutex)
};

JobRecord sample(const std::string& source) {
  JobRecord job;
  job.source = source;
  job.destination = "mkv";
  return job;
}

void takeAndFinish(JobQueue& q) {
  std::optional<JobRecord> job = q.take("w", 60000);
  ASSERT_TRUE(job);
  ASSERT_TRUE(q.finish(job->id, "w", "/out/" + std::to_string(job->id) + ".mkv"));
}

void takeIt(JobQueue& q) { ASSERT_TRUE(q.take("w", 60000)); }

void finishTheRunning(JobQueue& q) {
  std::vector<JobRecord> running = q.running();
  ASSERT_EQ(running.size(), 1u);
  ASSERT_TRUE(q.finish(running[0].id, "w", "/out/x.mkv"));
}

// The types of job `id`'s events after `after`, until one of `last`, or
// what came within a generous wait.
std::vector<std::string> eventsOfJob(hosts::JobEvents& events, int64_t id, int64_t after,
                                     const std::string& last) {
  std::vector<std::string> types;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < end;) {
    std::vector<hosts::JobEvent> list;
    events.since(after, list, std::chrono::milliseconds(500));
    for (const hosts::JobEvent& e : list) {
      after = e.id;
      nlohmann::json data = nlohmann::json::parse(e.data, nullptr, false);
      if (!data.is_object() || data.value("id", int64_t{0}) != id) continue;
      types.push_back(e.type);
      if (e.type == last) return types;
    }
  }
  return types;
}

TEST(JobEvents, AJobThatMovesOnWhileALookReadsThePagesStillHasItsEndTold) {
  struct Case {
    const char* name;
    bool addedBefore;  // the job is in the queue (and followed) before the steps
    std::vector<QueueWithSteps::Step> steps;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"taken after the running ones were read, done before the next look",
       true,
       {{JobState::Pending, takeIt}, {JobState::Running, finishTheRunning}},
       {"started", "done"}},
      {"taken and done after the running ones were read",
       true,
       {{JobState::Pending, takeAndFinish}},
       {"done"}},
      {"added, taken and done between two looks",
       false,
       {{JobState::Running,
         [](JobQueue& q) {
           q.add(sample("/media/b.mov"));
           takeAndFinish(q);
         }}},
       {"added", "done"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    QueueWithSteps queue(hosts::openQueue("sqlite:" + dir.file("q.db")));
    // Ids start at 1 in a new queue.
    int64_t id = c.addedBefore ? queue.add(sample("/media/a.mov"), false).id : 1;
    hosts::JobEvents events(queue);  // its first look follows the pending job
    int64_t after = events.last();
    for (const QueueWithSteps::Step& step : c.steps) queue.then(step);
    EXPECT_EQ(eventsOfJob(events, id, after, "done"), c.expected) << c.name;
    EXPECT_TRUE(queue.allDone()) << c.name;
  }
}

}  // namespace
}  // namespace vexa::test
