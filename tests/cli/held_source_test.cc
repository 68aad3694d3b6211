// A source given another file at its path while vexa converts it, after
// every check vexa makes: by `convert` (a named file and a folder's file)
// and by a queue worker, alone and under `watch`, and a film in chunks by
// both. An ffmpeg standing in for the real one swaps the source just
// before it runs the real ffmpeg (a file renamed over it, or a link to a
// private file put in its place), and for the worker puts the original
// back once it is done, so that nothing but the tool's own open sees the
// swap. What is converted is the original, never the other file.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/background_program.h"
#include "support/clip_maker.h"
#include "support/film.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

double durationOf(const std::string& file) {
  std::string text = captureOutput(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
  return text.empty() ? -1.0 : std::stod(text);
}

struct Swap {
  const char* name;
  bool link;  // a link to the private file, else a copy of it renamed over
};
const Swap kSwaps[] = {{"a file renamed over it", false}, {"a link put in its place", true}};

class HeldSource : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.file("in"));
    secret = makeMp4H264Aac(outside.path(), "private.mp4", 3.0);
    ASSERT_FALSE(secret.empty());
  }

  // ffmpeg as a script that, on its first run whose arguments match the
  // shell pattern `when` (of runs at once, the one that makes the "swapped"
  // folder), swaps `source` for the private file (the original
  // stays at "aside"), runs the real ffmpeg and, with `restore`, puts the
  // original back afterwards. The environment that has the engine and the
  // hosts run it.
  std::vector<std::string> swappingTools(const std::string& source, bool link, bool restore,
                                         const std::string& when = "*") {
    std::string s = shellQuoted(source), aside = shellQuoted(dir.file("aside")),
                staged = shellQuoted(dir.file("staged")), done = shellQuoted(dir.file("swapped"));
    std::string put = link ? "ln -s " + shellQuoted(secret) + " " + staged
                           : "cp " + shellQuoted(secret) + " " + staged;
    std::string real = shellQuoted(linesOf(captureOutput({"sh", "-c", "command -v ffmpeg"})).at(0));
    writeScript(tools.file("ffmpeg"),
                "case \"$*\" in " + when + ") ;; *) exec " + real + " \"$@\";; esac\n" + "mkdir " +
                    done + " 2>/dev/null || exec " + real + " \"$@\"\n" + "ln " + s + " " + aside +
                    " && " + put + " && mv -fT " + staged + " " + s + " || exit 99\n" + real +
                    " \"$@\"\n" + "status=$?\n" +
                    (restore ? "mv -fT " + aside + " " + s + "\n" : std::string()) +
                    "exit $status\n");
    const char* path = std::getenv("PATH");
    return {"VEXA_TOOL_PATH=" + tools.path(), "PATH=" + tools.path() + ":" + (path ? path : "")};
  }

  TempDir dir, tools, out, outside;
  std::string secret;
};

TEST_F(HeldSource, ConvertReadsTheOriginalOfANamedFileAndOfAFoldersFile) {
  for (bool fromFolder : {false, true}) {
    for (const Swap& swap : kSwaps) {
      SCOPED_TRACE(std::string(fromFolder ? "folder, " : "named, ") + swap.name);
      fs::remove(dir.file("swapped"));
      fs::remove(dir.file("aside"));
      fs::remove(dir.file("in/a.mp4"));
      fs::remove(out.file("a.mkv"));
      std::string source = makeMp4H264Aac(dir.file("in"), "a.mp4");
      ASSERT_FALSE(source.empty());
      BackgroundProgram run({VEXA_TEST_BUILD_DIR "/cli/vexa", "convert", "-q",
                             fromFolder ? dir.file("in") : source, "--to", "mkv", "-o", out.path()},
                            swappingTools(source, swap.link, false));
      EXPECT_EQ(run.wait(), 0) << run.err();
      EXPECT_TRUE(fs::exists(dir.file("swapped"))) << "the swap was made";
      EXPECT_NEAR(durationOf(out.file("a.mkv")), 2.0, 0.3) << "the private file was converted";
    }
  }
}

TEST_F(HeldSource, AWorkerReadsTheOriginalOfAQueuedFile) {
  std::string queue = "sqlite:" + dir.file("queue.db");
  for (const Swap& swap : kSwaps) {
    SCOPED_TRACE(swap.name);
    fs::remove(dir.file("swapped"));
    fs::remove(dir.file("queue.db"));
    fs::remove(out.file("a.mkv"));
    std::string source = makeMp4H264Aac(dir.file("in"), "a.mp4");
    ASSERT_FALSE(source.empty());
    BackgroundProgram add({VEXA_TEST_BUILD_DIR "/cli/vexa", "queue", "add", "--queue", queue,
                           source, "--to", "mkv", "-o", out.path()});
    ASSERT_EQ(add.wait(), 0) << add.err();
    BackgroundProgram worker(
        {VEXA_TEST_BUILD_DIR "/cli/vexa", "worker", "--queue", queue, "-q", "--attempts", "1"},
        swappingTools(source, swap.link, true));
    EXPECT_EQ(worker.wait(), 0) << worker.err();
    EXPECT_TRUE(fs::exists(dir.file("swapped"))) << "the swap was made";
    EXPECT_NEAR(durationOf(out.file("a.mkv")), 2.0, 0.3) << "the private file was converted";
  }
}

TEST_F(HeldSource, AWatchReadsTheOriginalOfAFileMovedIn) {
  std::string queue = "sqlite:" + dir.file("queue.db");
  auto doneJobs = [&] {
    nlohmann::json listed = nlohmann::json::parse(
        runVexa({"queue", "list", "--json", "--queue", queue}).out, nullptr, false);
    int done = 0;
    if (listed.is_array()) {
      for (const auto& job : listed) done += job["state"] == "done";
    }
    return done;
  };
  std::string clip = makeMp4H264Aac(dir.path(), "clip.mp4");
  ASSERT_FALSE(clip.empty());
  std::string source = dir.file("in/a.mp4");
  BackgroundProgram watch({VEXA_TEST_BUILD_DIR "/cli/vexa", "watch", "--queue", queue, "-q",
                           "--settle", "0.5", dir.file("in"), "--to", "mkv", "-o", out.path()},
                          swappingTools(source, true, true));
  fs::rename(clip, source);
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (doneJobs() < 1 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  watch.signal(SIGINT);
  EXPECT_EQ(watch.wait(), 130) << watch.err();
  EXPECT_TRUE(fs::exists(dir.file("swapped"))) << "the swap was made";
  EXPECT_NEAR(durationOf(out.file("a.mkv")), 2.0, 0.3) << "the private file was converted";
}

// A film in chunks: its keyframes read, each chunk's encode and the rest,
// whether run at once by `convert` or as pieces of a queued job by a
// worker, read the file the host checked. The swap comes as the first
// chunk is encoded.
TEST_F(HeldSource, AFilmInChunksReadsTheOriginal) {
  const std::string queue = "sqlite:" + dir.file("queue.db");
  for (bool queued : {false, true}) {
    for (const Swap& swap : kSwaps) {
      SCOPED_TRACE(std::string(queued ? "worker, " : "convert, ") + swap.name);
      for (const char* name : {"swapped", "aside", "queue.db", "in/film.mp4"}) {
        fs::remove(dir.file(name));
      }
      fs::remove(out.file("film.mp4"));
      std::string source = makeFilm(dir, "in/film.mp4", "25", 12);
      ASSERT_FALSE(source.empty());
      std::vector<std::string> conversion = {source,     "--to",     "hevc", "-o",
                                             out.path(), "--chunks", "4"};
      std::vector<std::string> args = {VEXA_TEST_BUILD_DIR "/cli/vexa", "-q"};
      if (queued) {
        std::vector<std::string> add = {VEXA_TEST_BUILD_DIR "/cli/vexa", "queue", "add", "--queue",
                                        queue};
        add.insert(add.end(), conversion.begin(), conversion.end());
        ProgramRun added = runProgram(add);
        ASSERT_EQ(added.status, 0) << added.err;
        args.insert(args.end(), {"worker", "--queue", queue, "--attempts", "1"});
      } else {
        args.push_back("convert");
        args.insert(args.end(), conversion.begin(), conversion.end());
        args.insert(args.end(), {"--jobs", "2"});
      }
      BackgroundProgram run(args, swappingTools(source, swap.link, queued, "*/chunk-*"));
      EXPECT_EQ(run.wait(), 0) << run.err();
      EXPECT_TRUE(fs::exists(dir.file("swapped"))) << "the swap was made";
      EXPECT_EQ(frameTimes(out.file("film.mp4"), "v:0").size(), 300u);
      EXPECT_GT(lowestFramePsnr(out.file("film.mp4"), dir.file("aside"), dir), 30.0)
          << "the private file was converted";
    }
  }
}

}  // namespace
}  // namespace vexa::test
