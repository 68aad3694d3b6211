// A worker whose output disk fills up puts the job back and says it waits
// for room, instead of failing job after job; once room is made it goes
// on. The disk is a small tmpfs, so this runs as root only.
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/background_program.h"
#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

long long freeBytes(const std::string& folder) {
  struct statvfs info;
  return ::statvfs(folder.c_str(), &info) == 0
             ? static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize)
             : -1;
}

TEST(WorkerFullDisk, AWorkerWaitsForRoomSayingWhyAndThenConverts) {
  SmallDisk disk(4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  TempDir dir;
  std::string source = makeMp4H264Aac(dir.path(), "a.mp4");
  std::string queue = "sqlite:" + dir.file("queue.db");
  fs::create_directories(disk.file("out"));
  ASSERT_EQ(runVexa({"queue", "add", "--queue", queue, source, "--to", "mkv", "--force", "-o",
                     disk.file("out")})
                .status,
            0);
  // A few kilobytes left: far less than the output needs.
  writeFile(disk.file("filler"), std::string(freeBytes(disk.path()) - 16384, 'x'));

  BackgroundProgram worker({VEXA_TEST_BUILD_DIR "/cli/vexa", "worker", "--queue", queue});
  const std::string waiting = "vexa: waiting: the disk of " + disk.file("out") + " is full (";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (worker.err().find(waiting) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(worker.err().find(waiting), std::string::npos) << worker.err();
  EXPECT_NE(worker.err().find(" free): job 1 is back in the queue, and this worker takes jobs "
                              "again once more room is made there\n"),
            std::string::npos)
      << worker.err();
  auto job = nlohmann::json::parse(runVexa({"queue", "list", "--queue", queue, "--json"}).out)[0];
  EXPECT_EQ(job["state"], "pending") << "put back, not failed";
  EXPECT_EQ(job["attempts"], 0) << "the attempt is not the job's fault";
  EXPECT_EQ(fs::directory_iterator(disk.file("out")), fs::directory_iterator())
      << "nothing partial left";

  fs::remove(disk.file("filler"));
  EXPECT_EQ(worker.wait(), 0) << worker.err();
  EXPECT_NE(worker.err().find("vexa: room was made on the disk of " + disk.file("out") +
                              ": taking jobs again\n"),
            std::string::npos)
      << worker.err();
  EXPECT_EQ(worker.out(), disk.file("out/a.mkv") + "\n");
  job = nlohmann::json::parse(runVexa({"queue", "list", "--queue", queue, "--json"}).out)[0];
  EXPECT_EQ(job["state"], "done");
  EXPECT_EQ(job["attempts"], 1);
}

}  // namespace
}  // namespace vexa::test
