// When an idle slot of the worker looks at the queue again: at once on what
// happens in its own process (a slot ends its job, a job is added here, a
// stop) and on what the store announces of other processes (a job added
// there), not on its next look at the store. The worker's polls are set to
// an hour, so a worker that waited for them would not end within the
// test's generous limits. Jobs run a conversion that holds until the test
// lets it finish; the queue is a real SQLite file, or a real redis-server
// of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hosts/worker/queue_worker.h"
#include "support/redis_server.h"
#include "support/temp_dir.h"
#include "vexa/converter_delegate.h"

namespace vexa::test {
namespace {

using namespace std::chrono_literals;
constexpr auto kGenerous = 60s;

class SilentDelegate : public ConverterDelegate {
 public:
  void finishedReadWithError(ConverterInterface&, const ConverterError*) override {}
  void finishedMatchWithError(ConverterInterface&, const ConverterError*) override {}
  void finishedConversionWithError(ConverterInterface&, const ConverterError*) override {}
};

// The sources whose conversions may finish; a conversion not let through
// waits for its turn.
class Gates {
 public:
  void open(const std::string& source) {
    std::lock_guard<std::mutex> guard(mutex);
    opened.insert(source);
    changed.notify_all();
  }
  bool waitOpen(const std::string& source) {
    std::unique_lock<std::mutex> guard(mutex);
    return changed.wait_for(guard, kGenerous, [&] { return opened.count(source) > 0; });
  }
  // Converting now, in the order they started.
  void started(const std::string& source) {
    std::lock_guard<std::mutex> guard(mutex);
    running.push_back(source);
    changed.notify_all();
  }
  bool waitStarted(size_t count) {
    std::unique_lock<std::mutex> guard(mutex);
    return changed.wait_for(guard, kGenerous, [&] { return running.size() >= count; });
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::string> opened;
  std::vector<std::string> running;
};

// Writes a small file once its source's gate is open.
class GatedConversion : public hosts::JobConversion {
 public:
  GatedConversion(hosts::JobRecord job, Gates& gates) : job(std::move(job)), gates(gates) {}
  hosts::ExistingOutput existing() const override { return hosts::ExistingOutput::Refuse; }
  bool plan() override {
    facade_ = ConverterInterface::create(std::make_shared<SilentDelegate>());
    return true;
  }
  std::string planned() const override {
    return folder() + "/" + std::filesystem::path(job.source).stem().string() + ".out";
  }
  std::string folder() const override { return job.outputFolder; }
  std::shared_ptr<ConverterInterface> facade() const override { return facade_; }
  bool convert(const std::string& base) override {
    gates.started(job.source);
    if (!gates.waitOpen(job.source)) return false;
    output_ = folder() + "/" + base + ".out";
    writeFile(output_, "converted");
    return true;
  }
  std::string output() const override { return output_; }
  bool interrupted() const override { return false; }
  std::string reason() const override { return "the test never let it finish"; }

 private:
  hosts::JobRecord job;
  Gates& gates;
  std::shared_ptr<ConverterInterface> facade_;
  std::string output_;
};

class QuietProgress : public hosts::JobProgress {
 public:
  void started(const std::string&, const std::string&) override {}
  void ended(const hosts::FileOutcome& o) override {
    std::lock_guard<std::mutex> guard(mutex);
    statuses.push_back(o.status);
  }
  void update(const std::vector<hosts::RunningFile>&, const hosts::BatchTally&) override {}
  void finish() override {}
  std::mutex mutex;
  std::vector<std::string> statuses;
};

// The parameter names the store.
class QueueWorkerWakeTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "Redis") server = std::make_unique<RedisServer>();
    queue = openAnother();
    std::filesystem::create_directories(dir.file("out"));
  }
  // The queue as another process opens it.
  std::unique_ptr<hosts::JobQueue> openAnother() {
    return hosts::openQueue(server ? server->url() : "sqlite:" + dir.file("queue.db"));
  }
  int64_t add(const std::string& name, hosts::JobQueue* into = nullptr) {
    writeFile(dir.file(name), "source");
    hosts::JobRecord job;
    job.source = dir.file(name);
    job.destination = "mkv";
    job.outputFolder = dir.file("out");
    return (into ? into : queue.get())->add(job).id;
  }
  bool doneAre(int64_t count) {
    for (auto giveUp = std::chrono::steady_clock::now() + kGenerous;
         queue->counts().done < count && std::chrono::steady_clock::now() < giveUp;) {
      std::this_thread::sleep_for(10ms);
    }
    return queue->counts().done == count;
  }
  hosts::WorkerSettings settings(int jobs, bool follow) {
    hosts::WorkerSettings s;
    s.jobs = jobs;
    s.follow = follow;
    s.pollMillis = 3600 * 1000;
    s.netMillis = 3600 * 1000;
    s.liveProgress = false;
    s.makeConversion = [this](const hosts::JobRecord& job, std::string&) {
      return std::make_unique<GatedConversion>(job, gates);
    };
    s.stopRequested = [this] { return stop.load(); };
    return s;
  }

  std::unique_ptr<RedisServer> server;
  TempDir dir;
  std::unique_ptr<hosts::JobQueue> queue;
  Gates gates;
  QuietProgress progress;
  std::atomic<bool> stop{false};
};

// Two slots, two jobs: the slot whose job ends first waits while the other
// runs, and the worker ends as soon as the last job is finished.
TEST_P(QueueWorkerWakeTest, TheWorkerEndsRightAfterItsLastJob) {
  add("first.src");
  add("second.src");
  hosts::QueueWorker worker(*queue, settings(2, false), progress);
  auto ended = std::async(std::launch::async, [&] { return worker.run(); });
  ASSERT_TRUE(gates.waitStarted(2));
  gates.open(dir.file("first.src"));
  // The first slot is idle now, waiting for the second job to end: the
  // worker has not ended.
  for (auto giveUp = std::chrono::steady_clock::now() + kGenerous;
       queue->counts().done < 1 && std::chrono::steady_clock::now() < giveUp;) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(queue->counts().done, 1);
  EXPECT_EQ(ended.wait_for(0s), std::future_status::timeout);
  gates.open(dir.file("second.src"));
  ASSERT_EQ(ended.wait_for(kGenerous), std::future_status::ready)
      << "the idle slot was not woken by the last job's end";
  EXPECT_EQ(ended.get(), hosts::QueueWorker::End::Finished);
  EXPECT_EQ(queue->counts().done, 2);
}

// Following the queue: a job this process adds is taken at once, and a
// stop ends the idle worker at once.
TEST_P(QueueWorkerWakeTest, AFollowingWorkerWakesForAJobAddedHereAndForAStop) {
  add("early.src");
  gates.open(dir.file("early.src"));
  hosts::QueueWorker worker(*queue, settings(1, true), progress);
  auto ended = std::async(std::launch::async, [&] { return worker.run(); });
  // Done with what there was: the slot goes idle.
  ASSERT_TRUE(doneAre(1));
  add("late.src");
  gates.open(dir.file("late.src"));
  worker.nudge();
  ASSERT_TRUE(doneAre(2)) << "the job added here was not taken";
  stop = true;
  ASSERT_EQ(ended.wait_for(kGenerous), std::future_status::ready) << "the stop did not wake it";
  EXPECT_EQ(ended.get(), hosts::QueueWorker::End::Stopped);
}

// Another process adds jobs while the worker idles: the store announces
// them, before the worker first looks or while it waits.
TEST_P(QueueWorkerWakeTest, AFollowingWorkerTakesTheJobsAnotherProcessAdds) {
  auto elsewhere = openAnother();
  hosts::QueueWorker worker(*queue, settings(2, true), progress);
  add("first.src", elsewhere.get());
  gates.open(dir.file("first.src"));
  auto ended = std::async(std::launch::async, [&] { return worker.run(); });
  ASSERT_TRUE(doneAre(1)) << "the job there at the start was not taken";
  add("second.src", elsewhere.get());
  gates.open(dir.file("second.src"));
  ASSERT_TRUE(doneAre(2)) << "the idle worker did not hear of the job added elsewhere";
  stop = true;
  ASSERT_EQ(ended.wait_for(kGenerous), std::future_status::ready) << "the stop did not wake it";
  EXPECT_EQ(ended.get(), hosts::QueueWorker::End::Stopped);
}

INSTANTIATE_TEST_SUITE_P(Stores, QueueWorkerWakeTest, ::testing::Values("Sqlite", "Redis"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vexa::test
