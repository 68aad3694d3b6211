// The Redis store, against redis-servers the tests start themselves: the
// shared contract, and what only a server store goes through (a lease taken
// over by a worker elsewhere, the server going away, logging in).
#include "hosts/queue/redis_job_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "hosts/queue/redis_address.h"
#include "hosts/queue/redis_connection.h"
#include "hosts/queue/redis_queue_scripts.h"
#include "job_queue_contract.h"
#include "support/lossy_relay.h"
#include "support/redis_server.h"

namespace vexa::test {
namespace {

using namespace std::chrono_literals;
using hosts::JobRecord;
using hosts::JobState;

// One server for the contract's cases, a database of its own for each.
QueueMaker redisMaker() {
  return {"Redis", [](const std::string& folder, const hosts::QueueOptions& options) {
            static RedisServer server;
            static std::map<std::string, int> databases;
            auto [known, added] = databases.try_emplace(folder, databases.size() % 64);
            return hosts::openQueue(server.url() + "?db=" + std::to_string(known->second), options);
          }};
}

INSTANTIATE_TEST_SUITE_P(Redis, JobQueueContract, ::testing::Values(redisMaker()), queueMakerName);

JobRecord sample(const std::string& source) {
  JobRecord job;
  job.source = source;
  job.destination = "mp4";
  job.outputFolder = "/out";
  return job;
}

constexpr int64_t kShort = 300;   // a lease the tests wait out
constexpr int64_t kLong = 60000;  // one that does not lapse during a test

class RedisJobQueueTest : public ::testing::Test {
 protected:
  std::unique_ptr<hosts::JobQueue> open() { return hosts::openQueue(server.url()); }
  RedisServer server;
};

TEST_F(RedisJobQueueTest, OnlyTheHolderOfTheCurrentLeaseMayRename) {
  auto nas = open(), desk = open();
  int64_t id = nas->add(sample("/media/a.mkv")).id;
  ASSERT_TRUE(nas->take("nas", kShort));
  // nas is paused past its lease; desk takes the job over.
  std::optional<JobRecord> taken;
  for (auto end = std::chrono::steady_clock::now() + 30s;
       !taken && std::chrono::steady_clock::now() < end;)
    taken = desk->take("desk", kLong);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->id, id);
  EXPECT_EQ(taken->attempts, 2);

  // nas wakes up with a converted file: it may not rename, nor finish.
  EXPECT_FALSE(nas->claimOutput(id, "nas", kLong, "/out/a.mp4"));
  EXPECT_FALSE(nas->renew(id, "nas", kLong, 0.9));
  EXPECT_TRUE(desk->claimOutput(id, "desk", kLong, "/out/a.mp4"));
  EXPECT_TRUE(desk->finish(id, "desk", "/out/a.mp4"));
  EXPECT_FALSE(nas->finish(id, "nas", "/out/a.mp4"));
  EXPECT_EQ(nas->job(id)->leaseHolder, "");
  EXPECT_EQ(nas->job(id)->finalOutput, "/out/a.mp4");
}

TEST_F(RedisJobQueueTest, AJobSetAsideGoesToAnotherWorkerWithoutUsingAnAttempt) {
  auto queue = open();
  int64_t a = queue->add(sample("/srv/a.mkv")).id;
  int64_t b = queue->add(sample("/srv/b.mkv")).id;
  ASSERT_EQ(queue->take("nas", kLong)->id, a);
  ASSERT_TRUE(queue->setAside(a, "nas", "source not reachable on nas"));
  JobRecord aside = *queue->job(a);
  EXPECT_EQ(aside.state, JobState::Pending);
  EXPECT_EQ(aside.attempts, 0);
  EXPECT_EQ(aside.lastReason, "source not reachable on nas");

  EXPECT_EQ(queue->take("nas", kLong)->id, b) << "nas is not given a again";
  EXPECT_FALSE(queue->take("nas", kLong));
  auto taken = queue->take("desk", kLong);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->id, a);
  EXPECT_EQ(taken->attempts, 1);
}

TEST_F(RedisJobQueueTest, EndedJobsLeaveNothingInTheStream) {
  auto queue = open();
  for (const char* source : {"/a", "/b", "/c", "/d"}) queue->add(sample(source));
  auto a = queue->take("w", kLong), b = queue->take("w", kLong);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(server.cli({"XPENDING", "vexa:jobs", "workers"}).substr(0, 2), "2\n");
  queue->finish(a->id, "w", "/out/a.mp4");
  queue->fail(b->id, "w", "broken");  // pending again: a new entry
  EXPECT_EQ(server.cli({"XPENDING", "vexa:jobs", "workers"}).substr(0, 2), "0\n");
  EXPECT_EQ(server.cli({"XLEN", "vexa:jobs"}), "3\n");
  queue->remove(b->id);
  while (auto job = queue->take("w", kLong)) queue->finish(job->id, "w", job->source + ".mp4");
  EXPECT_EQ(server.cli({"XLEN", "vexa:jobs"}), "0\n");
  EXPECT_EQ(server.cli({"HLEN", "vexa:entries"}), "0\n");
  EXPECT_EQ(queue->counts().done, 3);
}

// A take whose reply was lost with the connection is sent again: the
// second try answers the job the first one took, which would otherwise run
// under the worker's name with nobody converting it until its lease lapsed.
TEST_F(RedisJobQueueTest, ATakeSentAgainAnswersTheJobTheFirstTryTook) {
  auto queue = open();
  int64_t first = queue->add(sample("/a")).id;
  int64_t second = queue->add(sample("/b")).id;
  hosts::RedisConnection connection(hosts::parseRedisUrl(server.url()));
  auto take = [&](const std::string& token) {
    hosts::RedisReply job = connection.script(
        std::string(hosts::redis_scripts::kPreamble) + hosts::redis_scripts::kTake, {"vexa:jobs"},
        {"vexa:", "workers", "w", "60000", "3", "1", "60000", token});
    for (size_t i = 0; i + 1 < job.elements.size(); i += 2) {
      if (job.elements[i].text == "id") return std::stoll(job.elements[i + 1].text);
    }
    return 0LL;
  };
  EXPECT_EQ(take("w:1"), first);
  EXPECT_EQ(take("w:1"), first) << "the same take, sent again";
  EXPECT_EQ(queue->counts().running, 1);
  EXPECT_EQ(queue->job(first)->attempts, 1) << "the try sent again took nothing more";
  EXPECT_EQ(take("w:2"), second) << "the next take";
  EXPECT_TRUE(queue->finish(first, "w", "/out/a.mp4"));
  EXPECT_EQ(take("w:1"), 0) << "a take sent again after its job ended answers none";
}

// A change whose reply is lost with the connection is sent again by the
// client: made once, and answered as the first try was. Without that, an add
// adds the job twice, and a fail, split or remove sent again finds its job
// gone from where it was and says the change was refused.
struct LostReplyCase {
  const char* name;
  // Brings the queue to where the change applies; the job's id.
  std::function<int64_t(hosts::JobQueue&)> before;
  // The change, whose first reply is lost; whether it says it was made.
  std::function<bool(hosts::JobQueue&, int64_t)> change;
  // The job after it (nullopt: none).
  std::function<void(hosts::JobQueue&, std::optional<JobRecord>)> after;
};

int64_t added(hosts::JobQueue& queue) { return queue.add(sample("/a")).id; }
int64_t taken(hosts::JobQueue& queue) {
  queue.add(sample("/a"));
  return queue.take("w", kLong)->id;
}

const LostReplyCase kLostReplies[] = {
    {"add", [](auto&) { return int64_t{0}; },
     [](hosts::JobQueue& queue, int64_t) { return queue.add(sample("/a")).added; },
     [](hosts::JobQueue& queue, auto) {
       EXPECT_EQ(queue.list().size(), 1u) << "added once";
       EXPECT_EQ(queue.counts().pending, 1);
     }},
    {"take", added,
     [](hosts::JobQueue& queue, int64_t id) {
       auto job = queue.take("w", kLong);
       return job && job->id == id;
     },
     [](hosts::JobQueue& queue, auto job) {
       EXPECT_EQ(job->state, JobState::Running);
       EXPECT_EQ(job->attempts, 1);
     }},
    {"finish", taken,
     [](hosts::JobQueue& queue, int64_t id) { return queue.finish(id, "w", "/out/a.mp4"); },
     [](hosts::JobQueue& queue, auto job) { EXPECT_EQ(job->state, JobState::Done); }},
    {"fail", taken, [](hosts::JobQueue& queue, int64_t id) { return queue.fail(id, "w", "bad"); },
     [](hosts::JobQueue& queue, auto job) {
       EXPECT_EQ(job->state, JobState::Pending);
       EXPECT_EQ(job->attempts, 1);
       EXPECT_EQ(job->lastReason, "bad");
     }},
    {"failNow", taken,
     [](hosts::JobQueue& queue, int64_t id) { return queue.failNow(id, "w", "bad"); },
     [](hosts::JobQueue& queue, auto job) { EXPECT_EQ(job->state, JobState::Failed); }},
    {"release", taken, [](hosts::JobQueue& queue, int64_t id) { return queue.release(id, "w"); },
     [](hosts::JobQueue& queue, auto job) {
       EXPECT_EQ(job->state, JobState::Pending);
       EXPECT_EQ(job->attempts, 0) << "handed back once, not twice";
     }},
    {"setAside", taken,
     [](hosts::JobQueue& queue, int64_t id) { return queue.setAside(id, "w", "away"); },
     [](hosts::JobQueue& queue, auto job) {
       EXPECT_EQ(job->state, JobState::Pending);
       EXPECT_EQ(job->attempts, 0);
     }},
    {"split", taken,
     [](hosts::JobQueue& queue, int64_t id) {
       JobRecord one, two;
       one.piece = "1";
       two.piece = "2";
       return queue.split(id, "w", "/out/.work", {one, two});
     },
     [](hosts::JobQueue& queue, auto job) {
       EXPECT_EQ(job->state, JobState::Waiting);
       EXPECT_EQ(queue.pieces(job->id).size(), 2u) << "split once";
     }},
    {"retry",
     [](hosts::JobQueue& queue) {
       int64_t id = taken(queue);
       queue.failNow(id, "w", "bad");
       return id;
     },
     [](hosts::JobQueue& queue, int64_t id) { return queue.retry(id); },
     [](hosts::JobQueue& queue, auto job) {
       EXPECT_EQ(job->state, JobState::Pending);
       EXPECT_EQ(queue.take("w", kLong)->id, job->id);
       EXPECT_FALSE(queue.take("w", kLong)) << "one entry in the stream, not two";
     }},
    {"remove", added, [](hosts::JobQueue& queue, int64_t id) { return queue.remove(id); },
     [](hosts::JobQueue& queue, auto job) {
       EXPECT_FALSE(job);
       EXPECT_EQ(queue.list().size(), 0u);
     }},
};

void PrintTo(const LostReplyCase& c, std::ostream* out) { *out << c.name; }

class RedisLostReplyTest : public ::testing::TestWithParam<LostReplyCase> {};

TEST_P(RedisLostReplyTest, AChangeSentAgainIsMadeOnceAndAnsweredAsTheFirstTry) {
  RedisServer server;
  LossyRelay relay(server.socketPath());
  auto queue = hosts::openQueue("redis://127.0.0.1:" + std::to_string(relay.port()));
  const LostReplyCase& c = GetParam();
  int64_t id = c.before(*queue);
  relay.loseReplyTo("EVALSHA");
  EXPECT_TRUE(c.change(*queue, id));
  ASSERT_EQ(relay.lost(), 1) << "the reply was not lost: the test proves nothing";
  if (id == 0) id = queue->list().at(0).id;
  c.after(*queue, queue->job(id));
}

INSTANTIATE_TEST_SUITE_P(Redis, RedisLostReplyTest, ::testing::ValuesIn(kLostReplies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RedisJobQueueTest, AHolderFinishesAfterTheServerWasAwayLongerThanItsLease) {
  auto holder = open(), other = open();
  int64_t id = holder->add(sample("/media/a.mkv")).id;
  holder->add(sample("/media/b.mkv"));
  ASSERT_TRUE(holder->take("nas", kShort));
  ASSERT_TRUE(other->take("desk", kLong));

  server.stop();
  // Away for several leases; both keep trying meanwhile.
  std::thread comeBack([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kShort));
    server.start();
  });
  EXPECT_TRUE(holder->renew(id, "nas", kShort, 0.5));
  comeBack.join();
  // desk reconnects and looks for work: it leaves nas one lease time to
  // renew instead of taking the job whose lease ran out while nobody
  // could renew.
  EXPECT_FALSE(other->take("desk", kShort));
  EXPECT_TRUE(holder->claimOutput(id, "nas", kShort, "/out/a.mp4"));
  EXPECT_TRUE(holder->finish(id, "nas", "/out/a.mp4"));
  EXPECT_EQ(other->job(id)->state, JobState::Done);
  EXPECT_EQ(other->job(id)->attempts, 1);
}

TEST_F(RedisJobQueueTest, AWorkerFirstConnectingAfterARestartLeavesLapsedLeasesToTheirHolders) {
  constexpr int64_t kHeld = 2000;  // lapses while the server is away
  auto holder = open();
  int64_t id = holder->add(sample("/media/a.mkv")).id;
  ASSERT_TRUE(holder->take("nas", kHeld));
  server.stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(kHeld + 100));
  server.start();
  // A worker that never saw the server before the restart cannot tell by
  // itself that the lease ran out while nobody could renew it.
  EXPECT_FALSE(open()->take("desk", kLong));
  EXPECT_TRUE(holder->renew(id, "nas", kHeld, 0.5));
  EXPECT_TRUE(holder->finish(id, "nas", "/out/a.mp4"));
  EXPECT_EQ(holder->job(id)->attempts, 1);
}

TEST_F(RedisJobQueueTest, WorkersAreListedWithWhenTheyWereLastSeen) {
  auto queue = open();
  int64_t before = hosts::nowMillis();
  queue->reportWorker(
      {.name = "nas:41:7", .host = "nas", .pid = 41, .running = 2, .progress = 0.5});
  queue->reportWorker({.name = "desk:7:1", .host = "desk", .pid = 7});
  auto workers = queue->workers();
  ASSERT_EQ(workers.size(), 2u);
  EXPECT_EQ(workers[0].name, "desk:7:1");
  EXPECT_EQ(workers[1].host, "nas");
  EXPECT_EQ(workers[1].pid, 41);
  EXPECT_EQ(workers[1].running, 2);
  EXPECT_DOUBLE_EQ(workers[1].progress, 0.5);
  EXPECT_GE(workers[1].lastSeen, before - 1000);
}

// The QueueError text of using `url`; "" when it works.
std::string useError(const std::string& url) {
  try {
    hosts::openQueue(url, {.lockWaitMillis = 200})->counts();
  } catch (const hosts::QueueError& e) {
    return e.what();
  }
  return "";
}

TEST(RedisJobQueueLogin, PasswordAndDatabaseOverLoopback) {
  RedisServer server(/*loopbackPort=*/true);
  server.cli({"CONFIG", "SET", "requirepass", "hunter2"});
  std::string where = "127.0.0.1:" + std::to_string(server.port());

  std::string wrong = useError("redis://:wrong-one@" + where + "/2");
  EXPECT_TRUE(
      wrong.starts_with("the queue at redis://" + where + "/2 refused the login: WRONGPASS"))
      << wrong;
  EXPECT_EQ(wrong.find("wrong-one"), std::string::npos) << wrong;

  auto queue = hosts::openQueue("redis://:hunter2@" + where + "/2");
  int64_t id = queue->add(sample("/a")).id;
  EXPECT_EQ(server.cli({"-a", "hunter2", "--no-auth-warning", "-n", "2", "HGET",
                        "vexa:job:" + std::to_string(id), "source"}),
            "/a\n");
}

TEST(RedisJobQueueLogin, NoServerIsReportedWithWhatToCheck) {
  TempDir dir;
  EXPECT_EQ(useError("redis+unix://" + dir.file("none.sock")),
            "cannot reach the queue at redis+unix://" + dir.file("none.sock") +
                ": No such file or directory: is redis-server running there, and the address "
                "right?");
  EXPECT_NE(useError("rediss://:hunter2@nas").find("this build's hiredis has no TLS"),
            std::string::npos);
}

}  // namespace
}  // namespace vexa::test
