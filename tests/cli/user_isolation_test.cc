// The suite runs apart from the settings of whoever runs it: a settings
// file, preferences, a queue or tool folder exported by the user that would
// change a conversion changes no test's result.
#include <dirent.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/user_isolation.h"

extern char** environ;

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

bool isEmptyFolder(const std::string& path) { return fs::is_directory(path) && fs::is_empty(path); }

TEST(UserIsolation, EveryTestRunsWithAPrivateHomeAndNoneOfTheUsersVariables) {
  std::string own = privateUserFolder();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(std::getenv("HOME"), own + "/home");
  EXPECT_EQ(std::getenv("XDG_CONFIG_HOME"), own + "/config");
  // Earlier tests of the same process may have left their files there, but
  // never a settings file.
  EXPECT_FALSE(fs::exists(own + "/config/vexaconverter/config"));
  EXPECT_FALSE(fs::exists(own + "/home/.config/vexaconverter/config"));
  for (char** entry = environ; *entry; ++entry) {
    std::string variable = *entry;
    if (variable.starts_with("VEXA_TEST_")) continue;
    EXPECT_FALSE(variable.starts_with("VEXA_")) << variable;
    EXPECT_FALSE(variable.starts_with("NO_COLOR=")) << variable;
  }
  ProgramRun show = runVexa({"config", "show"});
  EXPECT_NE(show.out.find(own + "/config/vexaconverter/config (none: every setting has its "
                                "default)"),
            std::string::npos)
      << show.out;
}

// Tests that a settings file changed before every test ran apart: convert,
// match, queue add and thumbnail into its output folder, over existing
// outputs, at its quality.
const char* const kTestsASettingsFileChanged[] = {
    "BatchConvert.AnExistingOutputIsKeptUnlessAskedOtherwise",
    "BatchConvert.AThumbnailKeepsAnExistingImageUnlessAskedOtherwise",
    "DryRunTest.RefusalsAreTheConversionsOwn",
    "KnobsTest.AKnobReencodesAFitVideoAndThePlanSaysWhy",
    "PlannedCommandsTest.TheLinesPastedIntoAShellMakeTheOutput",
    "QueueWorker.JobsAreRecordedAsAddedAndWorkedOnce",
    "VexaCommandTest.OutputFormsAndExitStatuses",
};

TEST(UserIsolation, AUsersSettingsThatChangeAConversionChangeNoTestsResult) {
  TempDir user, work;
  std::string hijacked = user.file("hijacked");
  fs::create_directories(user.file("config/vexaconverter"));
  fs::create_directories(user.file("home/.config/vexaconverter"));
  fs::create_directories(hijacked);
  std::string settings =
      "output = " + hijacked + "\njobs = 3\nexisting = overwrite\nquality = low\n";
  writeFile(user.file("config/vexaconverter/config"), settings);
  writeFile(user.file("home/.config/vexaconverter/config"), settings);
  writeFile(user.file("config/vexaconverter/preferences.json"), R"({"quality": "low"})");
  fs::create_directories(user.file("tools"));
  writeScript(user.file("tools/ffmpeg"), "echo \"the user's own ffmpeg\" >&2\nexit 1\n");
  std::vector<std::string> users = {"env", "XDG_CONFIG_HOME=" + user.file("config"),
                                    "HOME=" + user.file("home"), "VEXA_QUEUE=redis://127.0.0.1:1",
                                    "NO_COLOR=1"};

  // The settings do change a conversion run in the user's own environment.
  std::string clip = makeMp4H264Aac(work.path());
  ASSERT_FALSE(clip.empty());
  std::vector<std::string> convert = users;
  convert.insert(convert.end(),
                 {VEXA_TEST_BUILD_DIR "/cli/vexa", "convert", "-q", clip, "--to", "mkv"});
  ProgramRun converted = runProgram(convert);
  ASSERT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(converted.out, hijacked + "/clip.mkv\n");
  fs::remove(hijacked + "/clip.mkv");

  // The tests they changed pass in that environment and write nothing there.
  std::string filter;
  for (const char* name : kTestsASettingsFileChanged)
    filter += std::string(filter.empty() ? "" : ":") + name;
  // So would the user's own tools.
  std::vector<std::string> suite = users;
  suite.insert(suite.end(),
               {"VEXA_TOOL_PATH=" + user.file("tools"), fs::read_symlink("/proc/self/exe").string(),
                "--gtest_filter=" + filter});
  ProgramRun run = runProgram(suite, std::chrono::seconds(110));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const char* name : kTestsASettingsFileChanged) {
    EXPECT_NE(run.out.find(std::string("[       OK ] ") + name + " ("), std::string::npos) << name;
  }
  EXPECT_TRUE(isEmptyFolder(hijacked));
}

}  // namespace
}  // namespace vexa::test
