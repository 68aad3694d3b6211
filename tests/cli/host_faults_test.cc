// vexa runs that meet each other or die: two runs at once, a run killed
// outright, and what the next run finds afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/diagnostics.h"
#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

// Every run of a test shares one TMPDIR of the test's own.
class HostFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old) savedTmpdir_ = old;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  void TearDown() override {
    if (savedTmpdir_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", savedTmpdir_.c_str(), 1);
    }
  }

  std::string clip(const std::string& name, double seconds) {
    std::string path = media_.file(name);
    bool made = runFfmpeg({"-f", "lavfi", "-i", formatString("sine=frequency=440:d=%g", seconds),
                           "-c:a", "aac", path},
                          path);
    return made ? path : "";
  }

  static double duration(const std::string& path) {
    std::string text = captureOutput(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    return text.empty() ? -1 : std::atof(text.c_str());
  }

  TempDir tmp_, media_;
  std::string savedTmpdir_;
};

// The named pipe between ffmpeg and ttaenc once took its name from a
// per-process counter and the current second: two runs started together
// shared it, and one wrote the other's audio.
TEST_F(HostFaultsTest, TwoRunsAtOnceKeepTheirWorkingFilesApart) {
  const double seconds[] = {2.0, 3.5};
  for (int round = 0; round < 2; ++round) {
    std::string sources[2];
    for (int i = 0; i < 2; ++i) {
      sources[i] = clip(formatString("clip%d-%d.m4a", round, i), seconds[i]);
      ASSERT_FALSE(sources[i].empty());
    }
    ProgramRun runs[2];
    std::thread first([&] {
      runs[0] = runVexa({"convert", "-q", sources[0], "--to", "tta", "-o", media_.path()});
    });
    runs[1] = runVexa({"convert", "-q", sources[1], "--to", "tta", "-o", media_.path()});
    first.join();
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(runs[i].status, 0) << sources[i] << ": " << runs[i].err;
      std::string out = media_.file(formatString("clip%d-%d.tta", round, i));
      EXPECT_NEAR(duration(out), seconds[i], 0.1) << out;
    }
  }
}

}  // namespace
}  // namespace vexa::test
