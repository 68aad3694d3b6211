// The final rename of a worker's output, with the Redis store (where two
// workers may both have converted a job) and the embedded one.
#include "hosts/queue/final_output.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <thread>

#include "hosts/queue/source_reach.h"
#include "hosts/queue/worker_reporter.h"
#include "support/redis_server.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

using namespace std::chrono_literals;
using hosts::FinalOutcome;

// Lease lengths: the short one is meant to lapse during a test, the long one to outlast it.
constexpr int64_t kShort = 300, kLong = 60000;

hosts::JobRecord sample(const std::string& source) {
  hosts::JobRecord job;
  job.source = source;
  job.destination = "mp4";
  return job;
}

// Each test adds a job, takes it under a worker's name, writes a partial file and calls
// keepFinalOutput, then checks the outcome against the files on disk and the job's record. The
// Redis server belongs to the test, which may stop and restart it, and `stop` stands for the
// worker being told to quit.
class FinalOutputTest : public ::testing::Test {
 protected:
  bool exists(const std::string& name) { return std::filesystem::exists(dir.file(name)); }
  RedisServer server;
  TempDir dir;
  std::atomic<bool> stop{false};
};

TEST_F(FinalOutputTest, OnlyTheCurrentHolderRenamesTheOtherRemovesItsPartial) {
  // Two connections to one server play two workers that share a queue.
  auto nas = hosts::openQueue(server.url()), desk = hosts::openQueue(server.url());
  int64_t id = nas->add(sample("/srv/a.mkv")).id;
  ASSERT_TRUE(nas->take("nas", kShort));
  std::optional<hosts::JobRecord> taken;
  // take() gives nothing while nas still holds its lease, so desk asks again until it lapses, for
  // 30 seconds at most.
  for (auto end = std::chrono::steady_clock::now() + 30s;
       !taken && std::chrono::steady_clock::now() < end;)
    taken = desk->take("desk", kLong);
  ASSERT_TRUE(taken) << "desk takes the job over once nas's lease lapsed";

  // Different contents show whose partial ended up as a.mp4.
  writeFile(dir.file("a.part-desk"), "desk's");
  writeFile(dir.file("a.part-nas"), "nas's");
  EXPECT_EQ(hosts::keepFinalOutput(*desk, id, "desk", kLong, dir.file("a.part-desk"),
                                   dir.file("a.mp4"), true, stop),
            FinalOutcome::Kept);
  // Replacing is allowed here too, so the existing a.mp4 is not what stops nas: it has lost the
  // job to desk.
  EXPECT_EQ(hosts::keepFinalOutput(*nas, id, "nas", kLong, dir.file("a.part-nas"),
                                   dir.file("a.mp4"), true, stop),
            FinalOutcome::Lost);
  EXPECT_EQ(readFile(dir.file("a.mp4")), "desk's");
  EXPECT_FALSE(exists("a.part-nas"));
  EXPECT_FALSE(exists("a.part-desk"));
  EXPECT_EQ(nas->job(id)->finalOutput, dir.file("a.mp4"));
  EXPECT_EQ(nas->job(id)->state, hosts::JobState::Done);
}

TEST_F(FinalOutputTest, AResultIsReportedWhenTheServerComesBack) {
  auto queue = hosts::openQueue(server.url(), {.lockWaitMillis = 100});
  int64_t id = queue->add(sample("/srv/a.mkv")).id;
  ASSERT_TRUE(queue->take("nas", kLong));
  writeFile(dir.file("a.part"), "done");
  // Stopped only after the job is taken, so the outage falls on keepFinalOutput alone.
  server.stop();
  // The restart needs its own thread because keepFinalOutput holds this one until the server
  // answers again.
  std::thread comeBack([&] {
    std::this_thread::sleep_for(1s);
    server.start();
  });
  EXPECT_EQ(hosts::keepFinalOutput(*queue, id, "nas", kLong, dir.file("a.part"), dir.file("a.mp4"),
                                   true, stop),
            FinalOutcome::Kept);
  // Use only EXPECT between starting the thread and this join. A failed ASSERT would return while
  // the thread is still joinable, and its destructor would then end the whole process.
  comeBack.join();
  EXPECT_TRUE(exists("a.mp4"));
  EXPECT_EQ(queue->job(id)->state, hosts::JobState::Done);
}

TEST_F(FinalOutputTest, AStoppedWorkerKeepsItsPartialWhileTheServerIsAway) {
  auto queue = hosts::openQueue(server.url(), {.lockWaitMillis = 100});
  int64_t id = queue->add(sample("/srv/a.mkv")).id;
  ASSERT_TRUE(queue->take("nas", kLong));
  writeFile(dir.file("a.part"), "done");
  server.stop();
  // Nothing restarts the server in this test, so the flag is what lets the call return.
  stop = true;
  EXPECT_EQ(hosts::keepFinalOutput(*queue, id, "nas", kLong, dir.file("a.part"), dir.file("a.mp4"),
                                   true, stop),
            FinalOutcome::Stopped);
  // While the server is away nobody can tell who holds the job, so the partial is neither renamed
  // nor removed.
  EXPECT_TRUE(exists("a.part"));
  EXPECT_FALSE(exists("a.mp4"));
}

TEST_F(FinalOutputTest, TheEmbeddedStoreRenamesForItsHolder) {
  auto queue = hosts::openQueue("sqlite:" + dir.file("queue.db"));
  int64_t id = queue->add(sample("/srv/a.mkv")).id;
  ASSERT_TRUE(queue->take("w", kLong));
  writeFile(dir.file("a.part"), "done");
  EXPECT_EQ(hosts::keepFinalOutput(*queue, id, "w", kLong, dir.file("a.part"), dir.file("a.mp4"),
                                   true, stop),
            FinalOutcome::Kept);
  EXPECT_EQ(queue->job(id)->finalOutput, dir.file("a.mp4"));

  // Another job of the same output, which may not replace it.
  int64_t second = queue->add(sample("/srv/a.mov")).id;
  // The first job is done, so the same worker now gets the second one. The name a.part is free
  // again because the first partial was renamed away.
  ASSERT_TRUE(queue->take("w", kLong));
  writeFile(dir.file("a.part"), "second");
  EXPECT_EQ(hosts::keepFinalOutput(*queue, second, "w", kLong, dir.file("a.part"),
                                   dir.file("a.mp4"), false, stop),
            FinalOutcome::Exists);
  // The first job's content is still there, and the refused partial is removed instead of being
  // left beside it.
  EXPECT_EQ(readFile(dir.file("a.mp4")), "done");
  EXPECT_FALSE(exists("a.part"));
  EXPECT_EQ(queue->job(second)->state, hosts::JobState::Running) << "left to the worker to end";
}

TEST_F(FinalOutputTest, AReporterKeepsTheWorkersLineCurrent) {
  auto queue = hosts::openQueue(server.url());
  // Atomic because the reporter may call the activity function while the test thread is busy
  // polling.
  std::atomic<int> running{2};
  {
    hosts::WorkerReporter reporter(
        *queue, "nas:9:1",
        [&] {
          return hosts::WorkerReporter::Activity{running, 0.25};
        },
        20ms);
    auto end = std::chrono::steady_clock::now() + 30s;
    // The first report arrives in its own time, so the test polls for the worker's line for up to
    // 30 seconds.
    while (queue->workers().empty() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(10ms);
    ASSERT_EQ(queue->workers().size(), 1u);
    EXPECT_EQ(queue->workers()[0].running, 2);
    EXPECT_EQ(queue->workers()[0].host, hosts::hostName());
    EXPECT_EQ(queue->workers()[0].pid, ::getpid());
  }
  EXPECT_TRUE(queue->workers()[0].stopped) << "the last report says it stopped";
  // `running` still holds 2, so this 0 comes from the reporter's end and not from the activity
  // function.
  EXPECT_EQ(queue->workers()[0].running, 0);
}

}  // namespace
}  // namespace vexa::test
