// Job records written straight to the queue's server by someone other
// than `queue add`: a worker checks each as `queue add` checks a command
// line, fails the bad ones with the reason, and drains the rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "hosts/queue/job_queue.h"
#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/redis_server.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;
using hosts::JobState;

// Seven jobs, each altered by its case, go into a Redis queue through the queue's own `add`. One
// worker run then drains them, and the listed state and reason of each job are matched to its case
// by id. The first record is damaged with redis-cli between the adds and the worker's start, so
// that order has to stay.
TEST(HostileRecords, EachBadRecordFailsWithItsReasonWhileTheRestDrain) {
  RedisServer server;
  TempDir dir, elsewhere;
  fs::create_directories(dir.file("in"));
  fs::create_directories(dir.file("out"));
  std::string clip = makeMp4H264Aac(dir.file("in"), "clip.mp4", 1.0);
  // The file really exists, so a missing file cannot be why the jobs naming it fail.
  writeFile(elsewhere.file("private.srt"), "1\n00:00:00,000 --> 00:00:01,000\nsecret\n");
  auto queue = hosts::openQueue(server.url());
  struct Case {
    const char* name;
    std::function<void(hosts::JobRecord&)> change;
    std::string reason;  // "" for a job that is done
  } cases[] = {
      // First, so that every take would meet it.
      {"attempts no number", [](hosts::JobRecord&) {},
       "the job's record is damaged: attempts is not a number"},
      {"a good job", [](hosts::JobRecord&) {}, ""},
      {"an output name out of its folder", [](hosts::JobRecord& j) { j.outputName = "../escaped"; },
       "the job's output name is not a plain file name: ../escaped"},
      {"an output folder outside the allowed ones",
       [&](hosts::JobRecord& j) { j.outputFolder = elsewhere.path(); },
       "the job's output folder " + elsewhere.path() +
           " is outside the folders this worker may use (--allow)"},
      {"a source reached through ..",
       [&](hosts::JobRecord& j) {
         // The path starts with the text of the allowed folder `in`, climbs to the parent of `dir`
         // and goes down into `elsewhere`. It needs both temporary folders to share a parent.
         j.source = dir.file("in/../../" + fs::path(elsewhere.path()).filename().string() +
                             "/private.srt");
       },
       "outside the folders this worker may use (--allow)"},
      {"a private file added",
       [&](hosts::JobRecord& j) {
         j.options = {"--add", elsewhere.file("private.srt")};
       },
       "the job's added file " + elsewhere.file("private.srt") +
           " is outside the folders this worker may use (--allow)"},
      {"a parameter queue add refuses",
       [](hosts::JobRecord& j) {
         j.options = {"--param", "=1"};
       },
       "the job's options are refused: --param needs NAME=VALUE: =1"},
  };
  std::map<int64_t, const Case*> byId;
  for (const Case& c : cases) {
    hosts::JobRecord job;
    job.source = clip;
    job.destination = "mkv";
    job.outputFolder = dir.file("out");
    // With an empty name the good job's output is `clip.mkv`, after its source. `change` runs
    // after this line, so a case can still replace the name.
    job.outputName = std::string(c.name) == "a good job" ? "" : "unused";
    c.change(job);
    byId[queue->add(job).id] = &c;
  }
  // The key holds id 1, so the damaged case must be the first job added to a fresh server.
  ProgramRun damage =
      runProgram({"redis-cli", "-s", server.socketPath(), "HSET", "vexa:job:1", "attempts", "x"});
  ASSERT_EQ(damage.status, 0) << damage.err;

  ProgramRun worker = runVexa({"-q", "worker", "--queue", server.url(), "--allow", dir.file("in"),
                               "--allow", dir.file("out")});
  // One failed job is enough for status 1, although the good job is done.
  EXPECT_EQ(worker.status, 1) << "some jobs failed\n" << worker.err;
  for (const hosts::JobRecord& job : queue->list()) {
    const Case& c = *byId[job.id];
    if (c.reason.empty()) {
      EXPECT_EQ(job.state, JobState::Done) << c.name << ": " << job.lastReason;
    } else {
      EXPECT_EQ(job.state, JobState::Failed) << c.name;
      EXPECT_NE(job.lastReason.find(c.reason), std::string::npos)
          << c.name << ": " << job.lastReason;
    }
  }
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(dir.file("out"))) written.push_back(e.path());
  // The whole listing is compared, so an `unused.mkv` or a partial file from a failed job would
  // show up here.
  EXPECT_EQ(written, std::vector<std::string>{dir.file("out/clip.mkv")});
  // From `out`, `../escaped` would land in `dir`, where the listing above does not look.
  EXPECT_FALSE(fs::exists(dir.file("escaped.mkv")));
}

}  // namespace
}  // namespace vexa::test
