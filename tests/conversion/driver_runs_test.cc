// Runs of the driver as the host sees them: progress, cancellation, tools
// that fail or die (real tools, or shell scripts standing in for a tool
// that must misbehave on demand), and what is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/diagnostics.h"
#include "conversion/driver_test_definition.h"

namespace vexa::test {
namespace {

using Clock = std::chrono::steady_clock;

// Generous: these bounds must hold on a loaded two-core machine.
constexpr auto kGoneWithin = std::chrono::seconds(10);

// Remembers when the runner first heard that it should stop.
class TimedJob : public VXConversion {
 public:
  using VXConversion::VXConversion;

  bool shouldAbort(VXRunTask* task) override {
    bool stop = VXConversion::shouldAbort(task);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop && !firstStop_) firstStop_ = Clock::now();
    return stop;
  }
  std::optional<Clock::time_point> firstStop() {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstStop_;
  }

 private:
  std::mutex mutex_;
  std::optional<Clock::time_point> firstStop_;  // guarded by mutex_
};

// Pids of the processes whose command line mentions text.
std::vector<std::string> processesMentioning(const std::string& text) {
  std::vector<std::string> pids;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = readFile(entry.path().string() + "/cmdline");
    if (cmdline.find(text) != std::string::npos) pids.push_back(pid + ": " + cmdline);
  }
  return pids;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

class DriverRunsTest : public DriverFixture {
 protected:
  // Nothing started by the run still runs, and the temporary folder is
  // empty again.
  void expectNothingLeft(const std::string& label) {
    EXPECT_TRUE(processesMentioning(tmp_.path()).empty()) << label;
    EXPECT_TRUE(processesMentioning(media_.path()).empty()) << label;
    EXPECT_TRUE(workingFiles().empty()) << label;
  }
};

TEST_F(DriverRunsTest, DirectProgressRisesToNearlyOne) {
  std::string clip = makeMp4H264Aac(media_.path(), "clip.mp4", 10.0);
  ASSERT_FALSE(clip.empty());
  auto job = matchedJob(clip, "direct");
  std::atomic<bool> done{false};
  std::vector<double> seen;
  std::thread watcher([&] {
    while (!done) {
      seen.push_back(job->getProgress());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  int status = job->convert(media_.file("out.mkv"));
  done = true;
  watcher.join();
  EXPECT_EQ(status, 0) << job->toolOutput;
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]) << "sample " << i;
  EXPECT_GE(job->getProgress(), 0.9);
  EXPECT_LE(job->getProgress(), 1.0);
  // Progress reports are not collected. (Whether ffmpeg's banner is depends
  // on how the pipe happens to chunk it with the first report, so it is
  // checked on fixed chunks in the progress table instead.)
  EXPECT_EQ(job->toolOutput.find("time="), std::string::npos);
}

TEST_F(DriverRunsTest, ACancelStopsTheToolsOfEveryPathAndLeavesNothing) {
  struct Case {
    const char* destination;
    bool avi;  // from the .avi clip (read by the quicktime family)
    const char* output;
  } cases[] = {{"slow", false, "slow.mkv"},
               {"slowmusic", false, "slow.m4a"},
               {"slowtape", false, "slow.tta"},
               {"slowquick", true, "slowquick.mkv"}};
  // Every destination converts at real-time speed, so the run is still
  // going when it is cancelled.
  std::string clip = makeMp4H264Aac(media_.path(), "long.mp4", 30.0);
  ASSERT_FALSE(clip.empty());
  std::string avi = media_.file("long.avi");
  ASSERT_TRUE(
      runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:d=30", "-f", "lavfi", "-i",
                 "sine=frequency=440:d=30", "-c:v", "mpeg4", "-c:a", "pcm_s16le", avi},
                avi));
  for (const Case& c : cases) {
    auto job = matchedJob<TimedJob>(c.avi ? avi : clip, c.destination);
    ASSERT_TRUE(job->bMatched) << c.destination;
    std::optional<Clock::time_point> cancelled;
    std::thread canceller([&] {
      auto giveUp = Clock::now() + std::chrono::seconds(60);
      while (job->getProgress() <= 0 && Clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      cancelled = Clock::now();
      job->cancel();  // as the facade's cancelConversion does
    });
    auto started = Clock::now();
    job->convert(media_.file(c.output));
    auto ended = Clock::now();
    canceller.join();

    // What the facade reports as ABORTED.
    EXPECT_TRUE(job->abortRequested()) << c.destination;
    ASSERT_TRUE(job->firstStop()) << c.destination;
    auto ms = [](Clock::duration d) {
      return static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    std::printf(
        "[ measured ] %s: stop answered %lld ms after the cancel, tools gone %lld ms after it "
        "(run %lld ms)\n",
        c.destination, ms(*job->firstStop() - *cancelled), ms(ended - *cancelled),
        ms(ended - started));
    EXPECT_LT(ended - *job->firstStop(), kGoneWithin) << c.destination;
    EXPECT_LT(ended - started, std::chrono::seconds(25)) << c.destination << ": not cancelled";
    expectNothingLeft(c.destination);
  }
}

TEST_F(DriverRunsTest, PipedPairEndsWhenOneSideFails) {
  struct Case {
    const char* name;
    const char* ttaenc;  // stand-in script body, "" for the real tool
    bool removeSource;   // the writer fails before it opens the pipe
  } cases[] = {
      {"encoder never opens the pipe", "echo 'ttaenc: giving up' >&2\nexit 3\n", false},
      {"encoder dies while reading", "head -c 2000 \"$4\" >/dev/null\nexit 3\n", false},
      {"writer dies before opening the pipe", "", true},
  };
  TempDir tools;
  for (const Case& c : cases) {
    std::string clip = makeMp4H264Aac(media_.path(), "clip.mp4", 4.0);
    ASSERT_FALSE(clip.empty()) << c.name;
    auto job = matchedJob(clip, "slowtape");
    ASSERT_TRUE(job->bMatched) << c.name;
    if (*c.ttaenc) {
      writeScript(tools.file("ttaenc"), c.ttaenc);
      useToolsFrom(tools.path());
    } else {
      setToolDirectories(toolDirectoriesFromEnvironment());
    }
    if (c.removeSource) std::filesystem::remove(clip);

    auto started = Clock::now();
    int status = job->convert(media_.file("out.tta"));
    EXPECT_LT(Clock::now() - started, kGoneWithin) << c.name;
    EXPECT_NE(status, 0) << c.name;
    EXPECT_FALSE(job->errorMessage.empty()) << c.name;
    EXPECT_FALSE(exists(media_.file("out.tta"))) << c.name;
    expectNothingLeft(c.name);
  }
}

// The encoder sees a well-formed but short WAV stream and succeeds; only the
// writer's status tells that the output lacks the rest of the source.
TEST_F(DriverRunsTest, WriterFailingHalfWayIsAnError) {
  std::string clip = makeMp4H264Aac(media_.path(), "clip.mp4", 4.0);
  ASSERT_FALSE(clip.empty());
  TempDir tools;
  writeScript(tools.file("ffmpeg"),
              "for a; do out=$a; done\n"
              "ffmpeg -nostdin -v error -f lavfi -i sine=d=1 -f wav -y \"$out\" || exit 9\n"
              "echo 'Error while decoding stream #0:1' >&2\n"
              "exit 1\n");
  useToolsFrom(tools.path());
  auto job = matchedJob(clip, "tape");
  ASSERT_TRUE(job->bMatched);
  EXPECT_EQ(job->convert(media_.file("out.tta")), 0) << job->toolOutput;
  EXPECT_EQ(probeStreams(media_.file("out.tta")), "tta,audio\n") << "the encoder did its part";
  EXPECT_EQ(job->errorMessage, "ffmpeg failed with status 1");
  expectNothingLeft("writer failing half-way");
}

// ffmpeg's error text counts only before 90 % (some outputs end with
// harmless errors), except one about writing the output; a non-zero status
// always counts.
TEST_F(DriverRunsTest, FfmpegErrorTextAndStatus) {
  struct Case {
    const char* name;
    const char* time;
    const char* error;
    int status;
    const char* expected;
  } cases[] = {
      {"error at 50 %", "00:00:05.00", "Error while decoding stream #0:0", 1,
       "Error while decoding stream #0:0\n"},
      {"error at 100 %, status 0", "00:00:10.00", "Error while decoding stream #0:0", 0, ""},
      {"error at 100 %, status 1", "00:00:10.00", "Error while decoding stream #0:0", 1,
       "ffmpeg failed with status 1: Error while decoding stream #0:0"},
      {"full disk at 100 %, status 0", "00:00:10.00",
       "Error writing trailer of out.mkv: No space left on device", 0,
       "Error writing trailer of out.mkv: No space left on device\n"},
  };
  std::string clip = makeMp4H264Aac(media_.path(), "clip.mp4", 10.0);
  ASSERT_FALSE(clip.empty());
  TempDir tools;
  useToolsFrom(tools.path());
  for (const Case& c : cases) {
    // The output itself is whole: only the text and the status differ.
    writeScript(
        tools.file("ffmpeg"),
        formatString("ffmpeg -v error -y -i '%s' -c copy '%s' || exit 9\n"
                     "echo 'size=     100kB time=%s bitrate= 1.0kbits/s' >&2\n"
                     "sleep 0.3\n"
                     "echo '%s' >&2\n"
                     "exit %d\n",
                     clip.c_str(), media_.file("out.mkv").c_str(), c.time, c.error, c.status));
    auto job = matchedJob(clip, "direct");
    EXPECT_EQ(job->convert(media_.file("out.mkv")), c.status) << c.name;
    EXPECT_EQ(job->errorMessage, c.expected) << c.name;
  }
}

TEST_F(DriverRunsTest, IntermediateWithoutSecondPass) {
  struct Case {
    const char* name;
    const char* rivodev;  // stand-in script body; the movie is its last argument
    bool cancel;
    int status;
    bool error;
  } cases[] = {
      {"cancelled first pass", "echo 'Completed 10%'\nexec sleep 30\n", true, 143, false},
      {"movie not written", "echo 'Completed 100%'\nexit 0\n", false, 0, true},
      {"movie unreadable", "for a; do movie=$a; done\necho junk > \"$movie\"\nexit 0\n", false, 0,
       true},
  };
  TempDir tools;
  writeScript(tools.file("ffmpeg"),
              formatString("touch '%s'\n", media_.file("ffmpeg-ran").c_str()));
  useToolsFrom(tools.path());
  for (const Case& c : cases) {
    writeScript(tools.file("RIRivodev"), c.rivodev);
    // The clip only has to read as a video in an .avi container.
    std::string clip = media_.file("clip.avi");
    ASSERT_TRUE(runFfmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:d=1", "-c:v", "mpeg4", clip}, clip));
    auto job = matchedJob(clip, "quick");
    ASSERT_EQ(job->getDecoder(), "quicktime") << c.name;
    std::thread canceller;
    if (c.cancel) {
      canceller = std::thread([&] {
        while (job->getProgress() <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        job->bAbort = true;
      });
    }
    auto started = Clock::now();
    EXPECT_EQ(job->convert(media_.file("out.mkv")), c.status) << c.name;
    EXPECT_LT(Clock::now() - started, kGoneWithin) << c.name;
    if (canceller.joinable()) canceller.join();
    EXPECT_EQ(job->nPass, c.cancel ? 0 : 1) << c.name;
    EXPECT_EQ(job->errorMessage.rfind("Unable to read the intermediate movie ", 0) == 0, c.error)
        << c.name << ": " << job->errorMessage;
    EXPECT_FALSE(exists(media_.file("ffmpeg-ran"))) << c.name;
    expectNothingLeft(c.name);
  }
}

}  // namespace
}  // namespace vexa::test
