// vexa convert when its output name is taken while it converts: by a file
// that appears, or by another convert finishing first. The final rename
// never replaces what it did not plan to replace. And a source of a folder
// swapped for a link after the walk found it is not read.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/background_program.h"
#include "support/clip_maker.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

// An ffmpeg that, when it writes an output (a partial file or a pipe in a
// working folder), says so in `gate` and waits there for "go": the runs are
// then all past their plans and held before their final renames.
std::string heldTools(const TempDir& tools, const TempDir& gate) {
  // The case pattern lets calls that write no such output run straight through. A held call leaves
  // a file named after its process number, $$, so two held calls leave two files. exec then
  // replaces the shell with the ffmpeg found on PATH, passing the arguments on unchanged.
  writeScript(tools.file("ffmpeg"),
              "case \"$*\" in */.vexa-*|*/work-*)\n"
              "  touch " +
                  gate.path() +
                  "/waiting-$$\n"
                  "  while [ ! -e " +
                  gate.path() +
                  "/go ]; do sleep 0.05; done;;\n"
                  "esac\n"
                  "exec ffmpeg \"$@\"\n");
  return "VEXA_TOOL_PATH=" + tools.path();
}

// Counts the marks the script leaves. They are not removed when a run is released, so the number
// only grows and a gate folder serves one round.
int countWaiting(const TempDir& gate) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(gate.path())) {
    n += e.path().filename().string().starts_with("waiting-");
  }
  return n;
}

// Polls every 20 milliseconds and gives up after 60 seconds, so a conversion that never reaches
// ffmpeg fails the test instead of hanging it.
bool waitForWaiting(const TempDir& gate, int wanted) {
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (countWaiting(gate) < wanted && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Counts again, because the loop may have ended on the time limit.
  return countWaiting(gate) >= wanted;
}

// Names that start with a dot are how leftovers of an unfinished conversion show up, so the tests
// expect an empty list once a run has ended.
std::vector<std::string> hiddenNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with(".")) names.push_back(e.path().filename());
  }
  return names;
}

// csv=p=0 leaves out the section name, so the output is a bare number of seconds that std::stod
// can read.
std::string durationOf(const std::string& file) {
  return captureOutput(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
}

// The order carries the test: start, wait until held, create the target, release. Created earlier,
// the file would already be known to the plan; created after the release, it could come later than
// the rename.
TEST(OutputRace, AFileThatAppearsWhileConvertingIsKeptUnlessOverwriting) {
  TempDir dir, tools;
  std::string clip = makeMp4H264Aac(dir.path(), "film.mp4");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool replaced;
  } cases[] = {
      {"a plain conversion", {}, false},
      {"through a pipe", {"--pipe"}, false},
      {"--skip-existing, decided before it appeared", {"--skip-existing"}, false},
      {"--overwrite", {"--overwrite"}, true},
  };
  for (const Case& c : cases) {
    // Fresh folders for each case: a leftover go file would release the next run at once, and old
    // waiting marks would count as new ones.
    TempDir out, gate;
    std::string target = out.file("film.mkv");
    std::vector<std::string> args = {
        VEXA_TEST_BUILD_DIR "/cli/vexa", "convert", "-q", clip, "--to", "mkv", "-o", out.path()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    BackgroundProgram run(args, {heldTools(tools, gate)});
    ASSERT_TRUE(waitForWaiting(gate, 1)) << c.name << ": the conversion did not start";
    writeFile(target, "written meanwhile");
    writeFile(gate.file("go"), "");
    int status = run.wait();
    if (c.replaced) {
      EXPECT_EQ(status, 0) << c.name << "\n" << run.err();
      EXPECT_EQ(run.out(), target + "\n") << c.name;
      // The target held plain text before the release, so a duration shows that a media file has
      // taken its place.
      EXPECT_NE(durationOf(target), "") << c.name;
    } else {
      EXPECT_EQ(status, 1) << c.name;
      EXPECT_EQ(run.out(), "") << c.name;
      EXPECT_EQ(run.err(), "vexa: " + clip + ": " + target +
                               " exists: it appeared while converting and is kept\n")
          << c.name;
      // The bystander's content must be untouched, not merely some file present under that name.
      EXPECT_EQ(readFile(target), "written meanwhile") << c.name;
    }
    EXPECT_EQ(hiddenNames(out.path()), std::vector<std::string>{}) << c.name << ": partial files";
  }
}

// Which run wins is left open. The sources differ in length, 1 and 2 seconds, so the length of the
// finished file tells whose output it is.
TEST(OutputRace, OfTwoConvertsToOneNameOneWinsAndTheOtherSaysItExists) {
  TempDir dir, tools, out, gate;
  std::string shorter = makeMp4H264Aac(dir.path(), "short.mp4", 1.0);
  std::string longer = makeMp4H264Aac(dir.path(), "long.mp4", 2.0);
  std::string target = out.file("same.mkv");
  std::string env = heldTools(tools, gate);
  auto convert = [&](const std::string& source) {
    return std::vector<std::string>{VEXA_TEST_BUILD_DIR "/cli/vexa",
                                    "convert",
                                    "-q",
                                    source,
                                    "--to",
                                    "mkv",
                                    "-o",
                                    out.path(),
                                    "--name",
                                    "same"};
  };
  BackgroundProgram a(convert(shorter), {env});
  BackgroundProgram b(convert(longer), {env});
  // Both must be held before either is released, otherwise the second could plan with the first
  // one's output already in place.
  ASSERT_TRUE(waitForWaiting(gate, 2)) << "both conversions are held before their renames";
  writeFile(gate.file("go"), "");
  int statusA = a.wait(), statusB = b.wait();
  // One run ends with 0 and the other with 1, in either order.
  ASSERT_EQ(statusA + statusB, 1) << "one succeeds, one fails\n" << a.err() << b.err();
  BackgroundProgram& winner = statusA == 0 ? a : b;
  BackgroundProgram& loser = statusA == 0 ? b : a;
  EXPECT_EQ(winner.out(), target + "\n");
  EXPECT_EQ(loser.out(), "");
  EXPECT_NE(loser.err().find(target + " exists"), std::string::npos) << loser.err();
  // The file is the winner's whole output.
  double seconds = std::stod(durationOf(target));
  // The tolerance of 0.3 is far below the 1 second between the sources, so the other run's output
  // cannot pass.
  EXPECT_NEAR(seconds, statusA == 0 ? 1.0 : 2.0, 0.3);
  EXPECT_EQ(hiddenNames(out.path()), std::vector<std::string>{});
}

// With one job at a time, a.mp4 is held at the gate while b.mp4 still waits its turn, which leaves
// a window between the folder walk and the reading of b.mp4.
TEST(OutputRace, AFolderFileSwappedForALinkAfterTheWalkIsNotRead) {
  TempDir dir, tools, out, gate, outside;
  std::filesystem::create_directories(dir.file("in"));
  makeMp4H264Aac(dir.file("in"), "a.mp4");
  makeMp4H264Aac(dir.file("in"), "b.mp4");
  std::string secret = makeMp4H264Aac(outside.path(), "private.mp4", 3.0);
  BackgroundProgram run({VEXA_TEST_BUILD_DIR "/cli/vexa", "convert", "-q", "--jobs", "1",
                         dir.file("in"), "--to", "mkv", "-o", out.path()},
                        {heldTools(tools, gate)});
  ASSERT_TRUE(waitForWaiting(gate, 1)) << "a.mp4 converts, after the walk";
  // The name stays the same but now leads outside the folder, to a valid clip that would convert
  // if it were read.
  fs::remove(dir.file("in/b.mp4"));
  fs::create_symlink(secret, dir.file("in/b.mp4"));
  writeFile(gate.file("go"), "");
  EXPECT_EQ(run.wait(), 1) << run.err();
  EXPECT_NE(run.err().find(dir.file("in/b.mp4") + ": not the file the folder walk found"),
            std::string::npos)
      << run.err();
  EXPECT_FALSE(fs::exists(out.file("b.mkv"))) << "the link's target was converted";
  // The refusal concerns b.mp4 alone; a.mp4 must still be converted at its full length.
  EXPECT_NEAR(std::stod(durationOf(out.file("a.mkv"))), 2.0, 0.3);
}

}  // namespace
}  // namespace vexa::test
