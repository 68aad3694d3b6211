// The user's settings file: convert takes its output folder, jobs,
// existing-output policy and quality unless the command line gives them,
// and `vexa config show` says what is in force, where it comes from and
// which commands take it.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/quality_level.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

// `home` holds the settings and `dir` the clips and outputs. Both are new for each test, so a test
// that writes no settings file runs without one.
class UserConfigTest : public ::testing::Test {
 protected:
  // vexa with this test's settings folder as XDG_CONFIG_HOME.
  ProgramRun vexa(const std::vector<std::string>& args) {
    // env sets the variable for the child process alone, so this process and its other tests keep
    // their own environment.
    std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + home.path(),
                                     VEXA_TEST_BUILD_DIR "/cli/vexa"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
  }
  // The settings folder does not exist until the first call. A later call puts the next case's
  // text in the same file.
  void writeConfig(const std::string& text) {
    fs::create_directories(home.file("vexaconverter"));
    writeFile(config, text);
  }

  TempDir home, dir;
  // Members are initialised in the order they are declared, so `home` has to stay above this line.
  std::string config = home.file("vexaconverter/config");
};

TEST_F(UserConfigTest, WithoutAFileEverySettingHasItsDefault) {
  ProgramRun show = vexa({"config", "show"});
  ASSERT_EQ(show.status, 0) << show.err;
  // The whole text is compared, so a new setting, a changed default or another command that takes
  // a setting has to be entered here too.
  EXPECT_EQ(show.out, "config file: " + config +
                          " (none: every setting has its default)\n"
                          "output   = the source's folder  (the default)\n"
                          "           used by convert, match, queue add, watch, thumbnail, serve\n"
                          "jobs     = 1  (the default)\n"
                          "           used by convert, watch, worker, serve\n"
                          "existing = refuse  (the default)\n"
                          "           used by convert, queue add, watch, thumbnail, serve\n"
                          "quality  = the destination's default  (the default)\n"
                          "           used by convert, match, queue add, watch, serve\n");
}

TEST_F(UserConfigTest, TheFileSetsDefaultsAndTheCommandLineWins) {
  std::string clip = makeMp4H264Aac(dir.path(), "clip.mp4");
  ASSERT_FALSE(clip.empty());
  std::string out = dir.file("converted");
  writeConfig("# my defaults\n\noutput = " + out + "\njobs = 2   # two at once\nexisting = skip\n" +
              "quality = low\n");
  ProgramRun show = vexa({"config", "show"});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("config file: " + config + "\n"), std::string::npos) << show.out;
  for (const std::string& line :
       {"output   = " + out + "  (" + config + " line 3)\n",
        "jobs     = 2  (" + config + " line 4)\n", "existing = skip  (" + config + " line 5)\n",
        "quality  = low  (" + config + " line 6)\n"}) {
    EXPECT_NE(show.out.find(line), std::string::npos) << line << show.out;
  }

  // No -o: the file's folder, made when missing.
  ProgramRun first = vexa({"convert", "-q", clip, "--to", "mkv"});
  ASSERT_EQ(first.status, 0) << first.err;
  // This output has to exist for the next two runs, which skip it and then overwrite it.
  EXPECT_EQ(first.out, out + "/clip.mkv\n");
  // existing = skip, unless the command line says otherwise.
  ProgramRun again = vexa({"convert", "-q", clip, "--to", "mkv"});
  EXPECT_EQ(again.status, 0) << again.err;
  // A skipped file is not a failure: the status is 0, and the message goes to stderr.
  EXPECT_EQ(again.err, "vexa: " + clip + ": skipped: " + out + "/clip.mkv exists\n");
  ProgramRun overwrite = vexa({"convert", "-q", clip, "--to", "mkv", "--overwrite"});
  EXPECT_EQ(overwrite.status, 0) << overwrite.err;
  EXPECT_EQ(overwrite.out, out + "/clip.mkv\n");
  // -o wins over the file's folder.
  ProgramRun elsewhere = vexa({"convert", "-q", clip, "--to", "mkv", "-o", dir.file("other")});
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
  EXPECT_TRUE(fs::exists(dir.file("other/clip.mkv")));

  // The quality applies where a stream is encoded anyway, and a fit stream
  // stays copied, as with a stored preference; --quality wins.
  struct Case {
    std::vector<std::string> options;
    // The colon after the CRF ends the number, so a value that is merely the beginning of a longer
    // one does not match.
    std::string line;  // the video's line of the plan
  } cases[] = {
      {{"--to", "webm"}, "quality CRF " + qualityLevel("webm", "vp9", "low") + ":"},
      {{"--to", "webm", "--quality", "high"},
       "quality CRF " + qualityLevel("webm", "vp9", "high") + ":"},
      {{"--to", "mp4"}, "video 0:0: copy h264"},
  };
  // --dry-run prints the plan that is searched here. The file says "low" throughout: the first
  // case follows it, the second overrides it, and the third copies the video because H.264 already
  // fits MP4.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"convert", clip, "--dry-run"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramRun plan = vexa(args);
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_NE(plan.out.find(c.line), std::string::npos) << c.line << "\n" << plan.out;
  }
}

// Each case expects status 2 and a message that leads the user to the mistake. The setting at
// fault is refused even when the command does not depend on it, as with jobs = 0 for a single
// clip.
TEST_F(UserConfigTest, AFileThatCannotBeUsedSaysWhichLineAndWhy) {
  std::string clip = makeMp4H264Aac(dir.path(), "clip.mp4");
  ASSERT_FALSE(clip.empty());
  struct Case {
    std::string text, err;
  } cases[] = {
      {"qualty = high\n",
       config + " line 1: unknown setting 'qualty' (known: output, jobs, existing, quality)"},
      {"\njobs = 0\n", config + " line 2: jobs takes a whole number from 1 to 64"},
      {"existing = replace\n", config + " line 1: existing takes refuse, skip or overwrite"},
      {"output\n", config + " line 1: \"output\" is not NAME = VALUE"},
      {"quality = best\n", "the settings file's quality cannot be \"best\""},
  };
  for (const Case& c : cases) {
    writeConfig(c.text);
    // This folder does not exist beforehand. Its absence after the run shows that the command
    // stopped before preparing any output.
    ProgramRun run = vexa({"convert", clip, "--to", "webm", "-o", dir.file("out")});
    EXPECT_EQ(run.status, 2) << c.text << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.file("out"))) << c.text;
  }
}

}  // namespace
}  // namespace vexa::test
