// A worker's last step under the narrowest windows, held there by a
// preloaded shim around the final rename: killed after the rename and
// before the queue hears, and two attempts of one job (a stale lease
// holder's and the current one's) both at their renames.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "support/background_program.h"
#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

class WorkerFinalStep : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.file("out"));
    std::string clip = makeMp4H264Aac(dir.path(), "a.mp4");
    ASSERT_EQ(
        runVexa({"queue", "add", "--queue", queue, clip, "--to", "mkv", "-o", dir.file("out")})
            .status,
        0);
  }
  // A worker held at its final rename: `mode` "before" or "after" it.
  std::unique_ptr<BackgroundProgram> heldWorker(const std::string& mode, const std::string& signal,
                                                const std::string& lease) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return std::make_unique<BackgroundProgram>(
        std::vector<std::string>{VEXA_TEST_BUILD_DIR "/cli/vexa", "worker", "--queue", queue, "-q",
                                 "--lease", lease},
        std::vector<std::string>{
            "LD_PRELOAD=" VEXA_TEST_RENAME_SHIM, "VEXA_PAUSE_RENAME=" + mode,
            "VEXA_PAUSE_RENAME_SIGNAL=" + signal,
            // The shim comes before the sanitizer's runtime; that is fine.
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"});
  }
  bool waitForFile(const std::string& path) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!fs::exists(path) && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fs::exists(path);
  }
  nlohmann::json onlyJob() {
    auto list = nlohmann::json::parse(runVexa({"queue", "list", "--queue", queue, "--json"}).out,
                                      nullptr, false);
    return list.size() == 1 ? list[0] : nlohmann::json();
  }
  std::set<std::string> filesInOut() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.file("out"))) names.insert(e.path().filename());
    return names;
  }
  double durationOfOutput() {
    return std::atof(captureOutput({"ffprobe", "-v", "error", "-show_entries", "format=duration",
                                    "-of", "csv=p=0", dir.file("out/a.mkv")})
                         .c_str());
  }

  TempDir dir, signals;
  std::string queue = "sqlite:" + dir.file("queue.db");
};

TEST_F(WorkerFinalStep, KilledBetweenItsRenameAndFinishTheJobIsDoneNotRedone) {
  auto first = heldWorker("after", signals.file("first"), "1");
  ASSERT_TRUE(waitForFile(signals.file("first.paused"))) << first->err();
  struct stat renamed;
  ASSERT_EQ(::stat(dir.file("out/a.mkv").c_str(), &renamed), 0);
  first->signal(SIGKILL);
  first->wait();
  EXPECT_EQ(onlyJob()["state"], "running") << "the queue never heard";

  ProgramRun next = runVexa({"worker", "--queue", queue, "-q", "--lease", "1"});
  EXPECT_EQ(next.status, 0) << next.err;
  nlohmann::json job = onlyJob();
  EXPECT_EQ(job["state"], "done") << job.dump();
  EXPECT_EQ(job["output"], dir.file("out/a.mkv"));
  struct stat kept;
  ASSERT_EQ(::stat(dir.file("out/a.mkv").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, renamed.st_ino) << "the whole output is kept, not converted again";
  EXPECT_EQ(filesInOut(), std::set<std::string>{"a.mkv"}) << "no note or partial file left";
}

TEST_F(WorkerFinalStep, AStaleHolderNeverRenamesTheCurrentHoldersFile) {
  // The first worker claims the final name, then stays away past its lease
  // in front of its rename; the second takes the job over, converts it and
  // stops in front of its own rename. The stale one goes first.
  auto stale = heldWorker("before", signals.file("stale"), "1");
  ASSERT_TRUE(waitForFile(signals.file("stale.paused"))) << stale->err();
  auto current = heldWorker("before", signals.file("current"), "60");
  ASSERT_TRUE(waitForFile(signals.file("current.paused"))) << current->err();
  writeFile(signals.file("stale.go"), "");
  // The stale worker stays to look for more work while the job runs.
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (stale->err().find("another worker has the job now") == std::string::npos &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(stale->err().find("another worker has the job now"), std::string::npos) << stale->err();
  writeFile(signals.file("current.go"), "");
  EXPECT_EQ(current->wait(), 0) << current->err();
  EXPECT_EQ(stale->wait(), 1);

  nlohmann::json job = onlyJob();
  EXPECT_EQ(job["state"], "done") << job.dump();
  EXPECT_EQ(job["attempts"], 2);
  EXPECT_EQ(filesInOut(), std::set<std::string>{"a.mkv"}) << "no partial file left";
  EXPECT_NEAR(durationOfOutput(), 2.0, 0.3) << "a whole output";
}

}  // namespace
}  // namespace vexa::test
