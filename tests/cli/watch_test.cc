// vexa watch as a process: a file copied in slowly is converted once,
// after its copy ended; a file some process holds open for writing is not
// taken however quiet it is; a file that grows after it was taken is taken
// again and its output replaced; a link moved in is not taken; events
// lost are made up for by reading the folders again; a file found while
// the queue is away is added once it is back; a restart redoes nothing;
// --move-done moves the source after its success, never over another file,
// and to another disk whole or not at all.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/background_program.h"
#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/redis_server.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

class Watch : public ::testing::Test {
 protected:
  pid_t start(std::vector<std::string> args) {
    args.insert(args.begin(), {VEXA_TEST_BUILD_DIR "/cli/vexa", "watch", "--queue", queue, "-q",
                               "--settle", "0.5"});
    return startQuietly(std::move(args));
  }
  static int stop(pid_t pid) {
    ::kill(pid, SIGINT);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  // The jobs listed; none while the queue cannot answer yet (watch has not
  // made its file so early), so a wait for a job simply looks again.
  nlohmann::json jobs() {
    nlohmann::json listed = nlohmann::json::parse(
        runVexa({"queue", "list", "--json", "--queue", queue}).out, nullptr, false);
    return listed.is_array() ? listed : nlohmann::json::array();
  }
  int doneJobs() {
    int done = 0;
    for (const auto& job : jobs()) done += job["state"] == "done";
    return done;
  }
  bool waitFor(const std::function<bool()>& ready) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  double duration(const std::string& file) {
    return std::atof(captureOutput({"ffprobe", "-v", "error", "-show_entries", "format=duration",
                                    "-of", "csv=p=0", file})
                         .c_str());
  }

  // Must stay above queue, whose initialiser calls dir.file(); members are initialised in the
  // order they are declared.
  TempDir dir;
  std::string queue = "sqlite:" + dir.file("queue.db");
};

TEST_F(Watch, ASlowCopyIsConvertedOnceAfterItEndsAndARestartRedoesNothing) {
  fs::create_directories(dir.file("in/sub"));
  fs::create_directories(dir.file("out"));
  fs::create_directories(dir.file("clips"));
  makeMp4H264Aac(dir.file("in"), "there.mp4");
  // Made outside the watched folder, so that the test alone decides when its bytes appear there.
  std::string clip = makeMp4H264Aac(dir.file("clips"), "copied.mp4", 3.0);
  writeFile(dir.file("in/notes.txt"), "no media");
  pid_t watch = start({dir.file("in"), "--to", "mkv", "-o", dir.file("out")});
  ASSERT_TRUE(waitFor([&] { return doneJobs() == 1; })) << "the file there at the start";

  // Copied in slowly: half, then a pause well past the settle time with the
  // file still open, then the rest.
  std::string bytes = readFile(clip);
  int fd = ::open(dir.file("in/sub/copied.mp4").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  size_t half = bytes.size() / 2;
  ASSERT_EQ(::write(fd, bytes.data(), half), static_cast<ssize_t>(half));
  // 1500 ms is three times the settle time, so a quiet file alone is not enough to be taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(jobs().size(), 1u) << "not taken while being copied";
  ASSERT_EQ(::write(fd, bytes.data() + half, bytes.size() - half),
            static_cast<ssize_t>(bytes.size() - half));
  ::close(fd);
  ASSERT_TRUE(waitFor([&] { return doneJobs() == 2; }));
  EXPECT_EQ(stop(watch), 130);
  EXPECT_NEAR(duration(dir.file("out/sub/copied.mkv")), 3.0, 0.3) << "the whole copy";
  ASSERT_EQ(jobs().size(), 2u) << "once each; the text file is no job";

  // A restart redoes nothing; a new file is still taken, and moved once
  // done, but never over a file of its name already in the done folder.
  auto before = fs::last_write_time(dir.file("out/there.mkv"));
  fs::create_directories(dir.file("done"));
  // Written before the watcher starts, so the name is already in use when in/kept.mp4 has been
  // converted.
  writeFile(dir.file("done/kept.mp4"), "an earlier file of this name");
  watch = start(
      {dir.file("in"), "--to", "mkv", "-o", dir.file("out"), "--move-done", dir.file("done")});
  fs::copy_file(clip, dir.file("in/new.mp4"));
  fs::copy_file(clip, dir.file("in/kept.mp4"));
  // Two jobs from the first run plus new.mp4 and kept.mp4.
  ASSERT_TRUE(waitFor([&] { return doneJobs() == 4; }));
  // stop() waits for the process to end, so the checks below see the folders in their final state.
  EXPECT_EQ(stop(watch), 130);
  auto listed = jobs();
  ASSERT_EQ(listed.size(), 4u);
  for (const auto& job : listed) EXPECT_EQ(job["attempts"], 1) << job.dump();
  EXPECT_EQ(fs::last_write_time(dir.file("out/there.mkv")), before);
  EXPECT_TRUE(fs::exists(dir.file("done/new.mp4")));
  EXPECT_FALSE(fs::exists(dir.file("in/new.mp4")));
  EXPECT_EQ(readFile(dir.file("done/kept.mp4")), "an earlier file of this name");
  EXPECT_TRUE(fs::exists(dir.file("in/kept.mp4"))) << "not moved, so not lost";
  EXPECT_TRUE(fs::exists(dir.file("in/there.mp4"))) << "done before this run: left in place";
}

// A source moved to a done folder on another disk is copied there whole
// and only then removed; on a disk too small for it, it stays where it is
// and nothing is left there under its name: a partial copy would pass for
// the moved source.
TEST_F(Watch, ASourceIsMovedToAnotherDiskWholeOrNotAtAll) {
  fs::create_directories(dir.file("clips"));
  std::string clip = makeMp4H264Aac(dir.file("clips"), "big.mp4", 3.0);
  ASSERT_GT(fs::file_size(clip), 16u << 10) << "the clip must not fit the small disk";
  struct Case {
    const char* name;
    long long bytes;
    bool moved;
  } cases[] = {{"a disk too small", 16 << 10, false}, {"a disk big enough", 4 << 20, true}};
  for (const Case& c : cases) {
    SmallDisk disk(c.bytes);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    TempDir in, out;
    pid_t watch = start({in.path(), "--to", "mkv", "-o", out.path(), "--move-done", disk.path()});
    fs::copy_file(clip, in.file("big.mp4"));
    ASSERT_TRUE(waitFor([&] { return doneJobs() >= 1; })) << c.name;
    EXPECT_EQ(stop(watch), 130) << c.name;  // once the move was made or refused
    std::string kept = c.moved ? disk.file("big.mp4") : in.file("big.mp4");
    EXPECT_EQ(readFile(kept), readFile(clip)) << c.name << ": the source, whole";
    EXPECT_EQ(fs::exists(in.file("big.mp4")), !c.moved) << c.name;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(disk.path()))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, c.moved ? std::vector<std::string>{"big.mp4"} : std::vector<std::string>{})
        << c.name << ": no partial copy, no hidden file";
    runVexa({"queue", "remove", "--done", "--queue", queue});
  }
}

// A file found while the queue cannot be reached is added once it answers
// again: the watch tells of each file once, so a file dropped then would
// never be converted while the watch runs.
TEST_F(Watch, AFileFoundWhileTheQueueIsAwayIsAddedOnceItIsBack) {
  RedisServer server;
  queue = server.url();
  fs::create_directories(dir.file("in"));
  fs::create_directories(dir.file("clips"));
  std::string clip = makeMp4H264Aac(dir.file("clips"), "late.mp4");
  BackgroundProgram watch({VEXA_TEST_BUILD_DIR "/cli/vexa", "watch", "--queue", queue, "-q",
                           "--settle", "0.5", dir.file("in"), "--to", "mkv", "-o", dir.file("out")},
                          {"VEXA_QUEUE_LOCK_WAIT_MS=300"});
  // Running and at the queue: its worker has reported.
  ASSERT_TRUE(waitFor([&] {
    return runVexa({"queue", "status", "--queue", queue}).out.find("worker ") != std::string::npos;
  })) << watch.err();
  server.stop();
  fs::copy_file(clip, dir.file("in/late.mp4"));
  // Said once the add was refused; a watch that says nothing has had the
  // time to try by the end of the wait.
  auto tried = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (watch.err().find("1 file waits to be added") == std::string::npos &&
         std::chrono::steady_clock::now() < tried) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  server.start();
  EXPECT_TRUE(waitFor([&] { return doneJobs() == 1; })) << watch.err();
  watch.signal(SIGINT);
  EXPECT_EQ(watch.wait(), 130) << watch.err();
  EXPECT_NEAR(duration(dir.file("out/late.mkv")), 2.0, 0.3);
}

// An idle watch says what it waits for once, and again when that changes:
// not on every look while a file settles.
TEST_F(Watch, AnIdleWatchSaysOnceWhatItWaitsFor) {
  fs::create_directories(dir.file("a"));
  fs::create_directories(dir.file("b"));
  fs::create_directories(dir.file("clips"));
  std::string clip = makeMp4H264Aac(dir.file("clips"), "moved.mp4");
  BackgroundProgram watch({VEXA_TEST_BUILD_DIR "/cli/vexa", "watch", "--queue", queue, "--progress",
                           "plain", "--settle", "2", dir.file("a"), dir.file("b"), "--to", "mkv",
                           "-o", dir.file("out")});
  const std::string none = "vexa: watching 2 folders, 0 files waiting\n";
  const std::string one = "vexa: watching 2 folders, 1 file waiting\n";
  ASSERT_TRUE(waitFor([&] { return watch.err().find(none) != std::string::npos; })) << watch.err();
  fs::rename(clip, dir.file("b/moved.mp4"));
  ASSERT_TRUE(waitFor([&] { return doneJobs() == 1; })) << watch.err();
  ASSERT_TRUE(waitFor([&] {
    std::string err = watch.err();
    return err.rfind(none) != std::string::npos && err.rfind(none) > err.find("moved.mkv");
  })) << "idle again once the file is done: "
      << watch.err();
  watch.signal(SIGINT);
  EXPECT_EQ(watch.wait(), 130);
  std::string err = watch.err();
  size_t first = err.find(one);
  ASSERT_NE(first, std::string::npos) << "while it settles: " << err;
  EXPECT_EQ(err.find(one, first + 1), std::string::npos) << "said once: " << err;
  EXPECT_LT(err.find(none), first) << err;
}

TEST_F(Watch, AFileOpenForWritingIsNotTakenHoweverQuietItIs) {
  fs::create_directories(dir.file("in"));
  fs::create_directories(dir.file("out"));
  std::string bytes = readFile(makeMp4H264Aac(dir.path(), "clip.mp4"));
  auto writeAll = [&](const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return fd;
  };
  // There before the watch starts, its writer pausing with it open.
  int paused = writeAll(dir.file("in/paused.mp4"));
  pid_t watch = start({dir.file("in"), "--to", "mkv", "-o", dir.file("out")});
  // Closed by one writer while another still holds it open to append.
  int appender = ::open(dir.file("in/shared.mp4").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ::close(writeAll(dir.file("in/shared.mp4")));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(jobs().empty()) << jobs().dump();

  ::close(paused);
  ::close(appender);
  ASSERT_TRUE(waitFor([&] { return doneJobs() == 2; })) << jobs().dump();
  EXPECT_EQ(stop(watch), 130);
  EXPECT_NEAR(duration(dir.file("out/paused.mkv")), 2.0, 0.3);
  EXPECT_NEAR(duration(dir.file("out/shared.mkv")), 2.0, 0.3);
}

// Written in two parts, each with an open of its own and a pause well past
// the settle time between them: the first part is taken and converted (a
// transport stream reads as far as it goes), then the whole file replaces
// that job and its output, and no "exists" failure is left behind.
TEST_F(Watch, AFileThatGrowsAfterItWasTakenIsTakenAgainAndReplacesItsOutput) {
  fs::create_directories(dir.file("in"));
  fs::create_directories(dir.file("out"));
  std::string clip = dir.file("clip.ts");
  ASSERT_TRUE(runFfmpeg(
      {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4", "-f", "lavfi", "-i",
       "sine=duration=4", "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts", clip},
      clip));
  std::string bytes = readFile(clip);
  size_t part = bytes.size() / 3 / 188 * 188;  // whole transport packets
  std::string source = dir.file("in/grown.ts");
  auto append = [&](size_t from, size_t size) {
    int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data() + from, size), static_cast<ssize_t>(size));
    ::close(fd);
  };
  pid_t watch = start({dir.file("in"), "--to", "mkv", "-o", dir.file("out")});
  append(0, part);
  ASSERT_TRUE(waitFor([&] { return doneJobs() == 1; })) << jobs().dump();
  double first = duration(dir.file("out/grown.mkv"));
  EXPECT_LT(first, 3.0) << "the first part only";

  append(part, bytes.size() - part);
  auto wholeDone = [&] {
    for (const auto& job : jobs()) {
      if (job["state"] == "done" && job["source_size"] == bytes.size()) return true;
    }
    return false;
  };
  ASSERT_TRUE(waitFor(wholeDone)) << jobs().dump();
  EXPECT_EQ(stop(watch), 130);
  auto listed = jobs();
  ASSERT_EQ(listed.size(), 1u) << "the earlier job is replaced: " << listed.dump();
  EXPECT_EQ(listed[0]["state"], "done") << listed.dump();
  EXPECT_NEAR(duration(dir.file("out/grown.mkv")), 4.0, 0.3) << "the whole file";
}

TEST_F(Watch, ALinkMovedInIsNotTaken) {
  fs::create_directories(dir.file("in"));
  fs::create_directories(dir.file("out"));
  fs::create_directories(dir.file("private"));
  std::string clip = makeMp4H264Aac(dir.path(), "clip.mp4");
  std::string secret = makeMp4H264Aac(dir.file("private"), "secret.mp4");
  pid_t watch = start({dir.file("in"), "--to", "mkv", "-o", dir.file("out")});
  fs::copy_file(clip, dir.file("in/first.mp4"));
  ASSERT_TRUE(waitFor([&] { return doneJobs() == 1; })) << "the watch has read the folder";
  fs::create_symlink(secret, dir.file("link.mp4"));
  fs::rename(dir.file("link.mp4"), dir.file("in/link.mp4"));
  // Moved in after the link, so taken after the link would have been.
  fs::copy_file(clip, dir.file("in/after.mp4"));
  ASSERT_TRUE(waitFor([&] { return doneJobs() == 2; })) << jobs().dump();
  EXPECT_EQ(stop(watch), 130);
  EXPECT_EQ(jobs().size(), 2u) << jobs().dump();
  EXPECT_FALSE(fs::exists(dir.file("out/link.mkv")));
}

// Held (stopped) while more changes happen than the kernel queues for one
// watch: the file made after the queue filled is found only because the
// folders are read again, long before the slow safety reading.
TEST_F(Watch, LostEventsAreMadeUpForByReadingTheFoldersAgain) {
  fs::create_directories(dir.file("in"));
  fs::create_directories(dir.file("out"));
  std::string clip = makeMp4H264Aac(dir.path(), "clip.mp4");
  BackgroundProgram watch({VEXA_TEST_BUILD_DIR "/cli/vexa", "watch", "--queue", queue, "-q",
                           "--settle", "0.5", "--rescan", "3600", dir.file("in"), "--to", "mkv",
                           "-o", dir.file("out")});
  fs::copy_file(clip, dir.file("in/first.mp4"));
  ASSERT_TRUE(waitFor([&] { return doneJobs() == 1; })) << watch.err();

  watch.signal(SIGSTOP);
  int queued = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  // Each note makes at least two events (created, closed).
  for (int i = 0; i < queued / 2 + 100; ++i) {
    writeFile(dir.file("in/note-" + std::to_string(i) + ".txt"), "x");
  }
  fs::copy_file(clip, dir.file("in/lost.mp4"));
  watch.signal(SIGCONT);
  ASSERT_TRUE(waitFor([&] { return doneJobs() == 2; })) << jobs().dump() << watch.err();
  watch.signal(SIGINT);
  EXPECT_EQ(watch.wait(), 130);
  EXPECT_NE(watch.err().find(dir.file("in") + ": events were lost"), std::string::npos)
      << watch.err();
  EXPECT_TRUE(fs::exists(dir.file("out/lost.mkv")));
}

// A hard link made in the folder is created but never closed after
// writing: only the slow reading of the folders finds it complete.
TEST_F(Watch, AFileThatGaveNoCompleteEventIsFoundByTheSafetyReading) {
  fs::create_directories(dir.file("in"));
  fs::create_directories(dir.file("out"));
  std::string clip = makeMp4H264Aac(dir.path(), "clip.mp4");
  pid_t watch = start({dir.file("in"), "--to", "mkv", "-o", dir.file("out"), "--rescan", "1"});
  fs::copy_file(clip, dir.file("in/first.mp4"));
  ASSERT_TRUE(waitFor([&] { return doneJobs() == 1; })) << "the watch has read the folder";
  fs::create_hard_link(clip, dir.file("in/linked.mp4"));
  ASSERT_TRUE(waitFor([&] { return doneJobs() == 2; })) << jobs().dump();
  EXPECT_EQ(stop(watch), 130);
  EXPECT_NEAR(duration(dir.file("out/linked.mkv")), 2.0, 0.3);
}

}  // namespace
}  // namespace vexa::test
