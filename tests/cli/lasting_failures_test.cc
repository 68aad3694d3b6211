// A worker spends a job's attempts only on failures another try may not
// meet again. A job that can only fail the same way (media no reader
// understands, no rule of the destination fits, options that are refused)
// fails at its first take with the reason, on either store.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "hosts/queue/job_queue.h"
#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/redis_server.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;
using hosts::JobState;

class LastingFailures : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "redis") {
      server = std::make_unique<RedisServer>();
      url = server->url();
    } else {
      url = "sqlite:" + dir.file("queue.db");
    }
  }
  TempDir dir;
  std::unique_ptr<RedisServer> server;
  std::string url;
};

TEST_P(LastingFailures, FailAtTheFirstTakeWhileWhatMayPassIsTriedAgain) {
  std::string clip = makeMp4H264Aac(dir.path(), "clip.mp4", 1.0);
  std::string song = dir.file("song.ogg");
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libvorbis", song}, song));
  writeFile(dir.file("broken.mp4"), std::string(4096, '\x5a'));
  // Read as a subtitle, refused by the encoder: a tool's failure.
  fs::create_directories(dir.file("subtitled"));
  fs::copy_file(clip, dir.file("subtitled/film.mp4"));
  writeFile(dir.file("subtitled/film.srt"), std::string(2048, '\x01'));
  std::string gone = makeMp4H264Aac(dir.path(), "gone.mp4", 1.0);

  struct Case {
    const char* name;
    std::string source, destination;
    std::vector<std::string> options;
    int attempts;        // takes it had when it failed
    std::string reason;  // part of its recorded reason
  } cases[] = {
      {"a file no reader understands", dir.file("broken.mp4"), "mkv", {}, 1, "not a media file"},
      {"a file no rule of the destination takes",
       song,
       "avi",
       {},
       1,
       "avi writes video, and the file has no video stream"},
      {"a record's options that are refused",
       clip,
       "mkv",
       {"--param", "=1"},
       1,
       "the job's options are refused: --param needs NAME=VALUE"},
      {"a start past the end of the source",
       clip,
       "mkv",
       {"--start", "60"},
       1,
       "--start 60 is past the end"},
      {"a tool that fails", dir.file("subtitled/film.mp4"), "mkv", {}, 3, "ffmpeg failed"},
      {"a source that is gone", gone, "mkv", {}, 3, "No such file or directory"},
  };
  auto queue = hosts::openQueue(url);
  std::map<int64_t, const Case*> byId;
  for (const Case& c : cases) {
    hosts::JobRecord job;
    job.source = c.source;
    job.destination = c.destination;
    job.options = c.options;
    job.outputFolder = dir.file("out");
    byId[queue->add(job).id] = &c;
  }
  fs::remove(gone);

  ProgramRun worker = runVexa({"worker", "--queue", url, "--attempts", "3"});
  EXPECT_EQ(worker.status, 1) << worker.err;
  for (const hosts::JobRecord& job : queue->list()) {
    const Case& c = *byId[job.id];
    EXPECT_EQ(job.state, JobState::Failed) << c.name;
    EXPECT_EQ(job.attempts, c.attempts) << c.name << ": " << job.lastReason;
    EXPECT_NE(job.lastReason.find(c.reason), std::string::npos) << c.name << ": " << job.lastReason;
    const std::string retried = c.source + ": " + job.lastReason + " (it will be tried again)";
    EXPECT_EQ(worker.err.find(retried) != std::string::npos, c.attempts > 1) << c.name << "\n"
                                                                             << worker.err;
  }
  // What the user reads: the reason beside each failed job.
  ProgramRun list = runVexa({"queue", "list", "--queue", url});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("avi writes video, and the file has no video stream"), std::string::npos)
      << list.out;
}

INSTANTIATE_TEST_SUITE_P(Stores, LastingFailures, ::testing::Values("sqlite", "redis"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vexa::test
