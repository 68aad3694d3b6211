// Workers on a Redis queue, as separate machines would run them: real vexa
// worker processes, a redis-server of the test's own, short clips made by
// ffmpeg. Each case checks that every job ends done with exactly one output
// and no partial file left.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "hosts/queue/job_queue.h"
#include "hosts/queue/source_reach.h"
#include "support/background_program.h"
#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/redis_server.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hosts::JobState;

constexpr const char* kVexa = VEXA_TEST_BUILD_DIR "/cli/vexa";
constexpr const char* kShipped = VEXA_TEST_DATA_DIR "/converter-definition.vexacnv";

// True once `done` holds, looking every 20 ms for up to `patience`.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds patience = 60s) {
  for (auto end = std::chrono::steady_clock::now() + patience; !done();) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// n one-second clips in `folder`.
std::vector<std::string> clips(int n, const std::string& folder) {
  fs::create_directories(folder);
  std::vector<std::string> made;
  for (int i = 0; i < n; ++i) {
    made.push_back(makeMp4H264Aac(folder, "clip" + std::to_string(10 + i) + ".mp4", 1.0));
    EXPECT_FALSE(made.back().empty());
  }
  return made;
}

void addJobs(const std::string& url, const std::vector<std::string>& sources,
             const std::string& output) {
  std::vector<std::string> args = {kVexa, "--definition", kShipped, "queue", "add"};
  args.insert(args.end(), sources.begin(), sources.end());
  args.insert(args.end(), {"--to", "mp4", "-o", output, "--queue", url});
  ProgramRun run = runProgram(args);
  ASSERT_EQ(run.status, 0) << run.err;
}

// Leases of seconds: a short one for the tests that wait one out, and one
// that no renewal misses on a loaded machine for the others.
constexpr const char* kShortLease = "1";
constexpr const char* kPatientLease = "20";

// A worker's command line.
std::vector<std::string> workerArgs(const std::string& url, std::vector<std::string> extra = {},
                                    const char* lease = kPatientLease) {
  std::vector<std::string> args = {kVexa, "--definition", kShipped, "-q", "worker", "--queue",
                                   url,   "--lease",      lease};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Every job done once, one output each, nothing else in `folder`.
void expectEachDoneOnce(hosts::JobQueue& queue, size_t jobs, const std::string& folder) {
  std::vector<hosts::JobRecord> list = queue.list();
  ASSERT_EQ(list.size(), jobs);
  std::set<std::string> outputs;
  for (const auto& job : list) {
    EXPECT_EQ(job.state, JobState::Done) << job.source << ": " << job.lastReason;
    outputs.insert(job.finalOutput);
  }
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.insert(entry.path().string());
  EXPECT_EQ(files, outputs) << "one output per job and no partial file";
}

class RedisWorkersTest : public ::testing::Test {
 protected:
  RedisWorkersTest() { fs::create_directories(out()); }

  std::string out() const { return dir.file("out"); }
  void add(const std::vector<std::string>& sources, const std::string& output) {
    addJobs(server.url(), sources, output);
  }
  std::unique_ptr<BackgroundProgram> worker(std::vector<std::string> extra = {},
                                            const char* lease = kPatientLease) {
    return std::make_unique<BackgroundProgram>(workerArgs(server.url(), std::move(extra), lease));
  }
  void expectEachDoneOnce(size_t jobs, const std::string& folder) {
    test::expectEachDoneOnce(*queue, jobs, folder);
  }

  RedisServer server;
  TempDir dir;
  std::unique_ptr<hosts::JobQueue> queue = hosts::openQueue(server.url());
};

TEST_F(RedisWorkersTest, TwelveJobsThreeWorkersEveryJobDoneExactlyOnce) {
  add(clips(12, dir.file("in")), out());
  std::vector<std::unique_ptr<BackgroundProgram>> workers;
  for (int i = 0; i < 3; ++i) workers.push_back(worker({"--jobs", "2"}));
  std::multiset<std::string> reported;
  for (auto& w : workers) {
    ASSERT_EQ(w->wait(), 0) << w->err();
    std::istringstream lines(w->out());
    for (std::string line; std::getline(lines, line);) reported.insert(line);
  }
  expectEachDoneOnce(12, out());
  EXPECT_EQ(reported.size(), 12u) << "each output reported by one worker";
  EXPECT_EQ(std::set<std::string>(reported.begin(), reported.end()).size(), 12u);
  for (const auto& job : queue->list()) EXPECT_EQ(job.attempts, 1) << job.source;
  EXPECT_EQ(queue->workers().size(), 3u);
}

// Stops worker `w` (SIGSTOP) as soon as it holds a job, then waits until
// that job's lease has lapsed.
void stopWhenHoldingAJob(hosts::JobQueue& queue, BackgroundProgram& w) {
  std::optional<hosts::JobRecord> held;
  bool holding = waitFor([&] {
    for (const auto& job : queue.list())
      if (job.state == JobState::Running) held = job;
    return held.has_value();
  });
  w.signal(SIGSTOP);
  ASSERT_TRUE(holding) << w.err();
  EXPECT_TRUE(waitFor([&] { return queue.job(held->id)->leaseExpiry < hosts::nowMillis(); }));
}

TEST_F(RedisWorkersTest, AKilledWorkersJobIsFinishedByAnother) {
  add(clips(2, dir.file("in")), out());
  auto first = worker({}, kShortLease);
  stopWhenHoldingAJob(*queue, *first);
  first->signal(SIGKILL);
  first->wait();
  auto second = worker({}, kShortLease);
  ASSERT_EQ(second->wait(), 0) << second->err();
  expectEachDoneOnce(2, out());
  int takenOver = 0;
  for (const auto& job : queue->list()) takenOver += job.attempts == 2 ? 1 : 0;
  EXPECT_EQ(takenOver, 1);
}

TEST_F(RedisWorkersTest, AWorkerPausedPastItsLeaseLeavesTheOutputToTheNewHolder) {
  add(clips(1, dir.file("in")), out());
  auto paused = worker({}, kShortLease);
  stopWhenHoldingAJob(*queue, *paused);
  auto other = worker({}, kShortLease);
  ASSERT_EQ(other->wait(), 0) << other->err();
  paused->signal(SIGCONT);
  EXPECT_EQ(paused->wait(), 1) << "its attempt failed: another worker has the job";
  EXPECT_EQ(paused->out(), "");
  EXPECT_NE(paused->err().find("another worker has the job now"), std::string::npos)
      << paused->err();
  expectEachDoneOnce(1, out());
  EXPECT_EQ(queue->list()[0].attempts, 2);
}

TEST_F(RedisWorkersTest, TheBatchFinishesThroughARestartOfTheServer) {
  add(clips(8, dir.file("in")), out());
  auto a = worker({"--jobs", "2"}), b = worker({"--jobs", "2"});
  ASSERT_TRUE(waitFor([&] { return queue->counts().done >= 1; }));
  server.stop();
  std::this_thread::sleep_for(500ms);  // away while the workers go on converting
  server.start();
  ASSERT_EQ(a->wait(), 0) << a->err();
  ASSERT_EQ(b->wait(), 0) << b->err();
  expectEachDoneOnce(8, out());
}

TEST_F(RedisWorkersTest, WorkHeldWhileTheServerIsAwayLongerThanTheLeaseIsKeptNotRedone) {
  add(clips(4, dir.file("in")), out());
  auto a = worker({"--jobs", "2"}, kShortLease), b = worker({"--jobs", "2"}, kShortLease);
  ASSERT_TRUE(waitFor([&] { return queue->counts().running >= 2; }));
  server.stop();
  // Three lease times away: every lease runs out while nobody can renew.
  std::this_thread::sleep_for(3s);
  server.start();
  ASSERT_EQ(a->wait(), 0) << a->err();
  ASSERT_EQ(b->wait(), 0) << b->err();
  expectEachDoneOnce(4, out());
  for (const auto& job : queue->list()) EXPECT_EQ(job.attempts, 1) << job.source << " redone";
}

TEST_F(RedisWorkersTest, AWorkerThatCannotSeeASourceLeavesItToOneThatCan) {
  // The jobs name the share as the machine that added them sees it; this
  // worker's machine has it mounted elsewhere.
  add(clips(1, dir.file("share/in")), dir.file("share/out"));
  fs::rename(dir.file("share"), dir.file("mnt"));

  auto blind = worker();
  EXPECT_EQ(blind->wait(), 1) << blind->err();
  hosts::JobRecord aside = queue->list().at(0);
  EXPECT_EQ(aside.state, JobState::Pending);
  EXPECT_EQ(aside.attempts, 0) << "no attempt used";
  EXPECT_EQ(aside.lastReason, "source not reachable on " + hosts::hostName());

  auto mapped = worker({"--path-map", dir.file("share") + "=" + dir.file("mnt")});
  ASSERT_EQ(mapped->wait(), 0) << mapped->err();
  EXPECT_EQ(mapped->out(), dir.file("mnt/out/clip10.mp4") + "\n");
  expectEachDoneOnce(1, dir.file("mnt/out"));
  EXPECT_EQ(queue->list()[0].attempts, 1);
}

TEST_F(RedisWorkersTest, VexaQueueInTheEnvironmentIsTheDefaultAndQueueOverridesIt) {
  // The state folder too, so a default that went wrong lands in the test's.
  std::vector<std::string> environment = {"VEXA_QUEUE=" + server.url(),
                                          "XDG_STATE_HOME=" + dir.file("state")};
  std::vector<std::string> sources = clips(1, dir.file("in"));
  BackgroundProgram add(
      {kVexa, "--definition", kShipped, "queue", "add", sources[0], "--to", "mp4", "-o", out()},
      environment);
  ASSERT_EQ(add.wait(), 0) << add.err();
  ASSERT_EQ(queue->list().size(), 1u);

  BackgroundProgram other({kVexa, "queue", "status", "--queue", "sqlite:" + dir.file("q.db")},
                          environment);
  ASSERT_EQ(other.wait(), 0) << other.err();
  EXPECT_TRUE(other.out().starts_with("0 pending, 0 running")) << other.out();

  BackgroundProgram worker({kVexa, "--definition", kShipped, "-q", "worker"}, environment);
  ASSERT_EQ(worker.wait(), 0) << worker.err();
  expectEachDoneOnce(1, out());
}

TEST_F(RedisWorkersTest, AWatchedFolderIsSharedWithAWorkerElsewhere) {
  clips(6, dir.file("in"));
  BackgroundProgram watch({kVexa, "--definition", kShipped, "-q", "watch", "--queue", server.url(),
                           "--settle", "0.5", dir.file("in"), "--to", "mp4", "-o", out()});
  ASSERT_TRUE(waitFor([&] {
    hosts::StateCounts c = queue->counts();
    return c.pending + c.running + c.done == 6;
  })) << watch.err();
  auto helper = worker({"--jobs", "2"});
  ASSERT_EQ(helper->wait(), 0) << helper->err();
  ASSERT_TRUE(waitFor([&] { return queue->counts().done == 6; })) << watch.err();
  watch.signal(SIGINT);
  EXPECT_EQ(watch.wait(), 130) << watch.err();
  expectEachDoneOnce(6, out());
  EXPECT_EQ(queue->workers().size(), 2u) << "the watch and the helper";
}

TEST_F(RedisWorkersTest, ABadPathMapIsAUsageError) {
  ProgramRun run = runProgram({kVexa, "worker", "--queue", server.url(), "--path-map", "/srv"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(
      run.err,
      "vexa: --path-map /srv: expected SERVER_PREFIX=LOCAL_PREFIX, e.g. /srv/media=/mnt/nas\n");
}

// As workers on other machines reach the server: over TCP, logging in as a
// user of the server's with a password (one that must be escaped in the
// URL), in a database other than 0. Host and command stay on loopback.
TEST(RedisWorkersWithALogin, WorkersOverTcpShareOneBatch) {
  RedisServer server(/*loopbackPort=*/true);
  server.cli({"ACL", "SETUSER", "vexa", "on", ">s3cr@t", "~vexa:*", "&*", "+@all"});
  server.cli({"CONFIG", "SET", "requirepass", "an0ther"});  // the default user's, last
  std::string login = "vexa:s3cr%40t@";
  std::string overTcp = "redis://" + login + "127.0.0.1:" + std::to_string(server.port()) + "/3";
  std::string here = "redis+unix://" + login + server.socketPath() + "?db=3";
  TempDir dir;
  std::string out = dir.file("out");
  fs::create_directories(out);
  addJobs(here, clips(6, dir.file("in")), out);

  BackgroundProgram first(workerArgs(overTcp, {"--jobs", "2"}));
  BackgroundProgram second(workerArgs(overTcp, {"--jobs", "2"}));
  ASSERT_EQ(first.wait(), 0) << first.err();
  ASSERT_EQ(second.wait(), 0) << second.err();
  EXPECT_EQ(first.err().find("s3cr"), std::string::npos) << first.err();

  auto queue = hosts::openQueue(here);
  expectEachDoneOnce(*queue, 6, out);
  ProgramRun status = runProgram({kVexa, "queue", "status", "--queue", here});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out.find("s3cr"), std::string::npos) << status.out;
  size_t workers = 0;
  for (size_t at = status.out.find("\nworker "); at != std::string::npos;
       at = status.out.find("\nworker ", at + 1))
    ++workers;
  EXPECT_EQ(workers, 2u) << status.out;
}

}  // namespace
}  // namespace vexa::test
