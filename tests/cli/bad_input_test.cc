// Values and files from the user that the engine cannot use: refused up
// front with the reason, or, for the preference file read after the
// output is written, passed over so the conversion still succeeds.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

TEST(BadInputTest, SetValuesOutOfRangeAreUsageErrorsNamingTheRange) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  ASSERT_FALSE(clip.empty());
  // The refused values break a careless conversion in different ways: 1e300 does not fit an
  // integer, 1e400 overflows a double, nan compares false with both limits, and 128k has text left
  // after the number. The accepted rows show that ordinary values still pass.
  struct Case {
    const char* value;
    const char* reason;  // "" when accepted
  } cases[] = {
      {"channels=1e300", "channels must be a whole number from 1 to 64"},
      {"channels=-2", "channels must be a whole number from 1 to 64"},
      {"channels=1.5", "channels must be a whole number from 1 to 64"},
      {"samplerate=nan", "samplerate must be a whole number from 8000 to 384000 Hz"},
      {"bits=inf", "bits must be a whole number from 8000 to 1536000 bit/s"},
      {"bits=128k", "bits must be a whole number from 8000 to 1536000 bit/s"},
      {"fps=1e400", "fps must be a number from 1 to 240"},
      {"size=99999999999x2", "size must be WIDTHxHEIGHT, each a whole number from 2 to 16384"},
      {"size=-640x360", "size must be WIDTHxHEIGHT, each a whole number from 2 to 16384"},
      {"size=640", "size must be WIDTHxHEIGHT, each a whole number from 2 to 16384"},
      {"channels=1", ""},
      {"samplerate=44100", ""},
      {"bits=96000", ""},
      {"fps=29.97", ""},
      {"size=640x360", ""},
      {"aspect=4:3", ""},
  };
  for (const Case& c : cases) {
    // One setting for each run, so the message can be tied to exactly one value.
    ProgramRun run = runVexa({"match", clip, "--to", "mp4", "--args", "--set", c.value});
    if (*c.reason) {
      EXPECT_EQ(run.status, 2) << c.value;
      // The message repeats the setting as it was typed, for example "--set: channels=1.5:
      // channels must be a whole number from 1 to 64".
      EXPECT_NE(run.err.find(std::string("--set: ") + c.value + ": " + c.reason), std::string::npos)
          << c.value << ": " << run.err;
      EXPECT_EQ(run.out, "") << c.value;
    } else {
      EXPECT_EQ(run.status, 0) << c.value << ": " << run.err;
    }
  }
}

TEST(BadInputTest, APreferenceFileThatCannotBeReadLeavesTheConversionAlone) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  ASSERT_FALSE(clip.empty());
  std::string folder = dir.file("config/vexaconverter");
  std::string preferences = folder + "/preferences.json";
  // Each make() puts something unusable where the preference file belongs. Opening a FIFO for
  // reading blocks until a writer comes, and 100000 open brackets can exhaust the stack of a
  // recursive parser.
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"a folder", [&] { ::mkdir(preferences.c_str(), 0700); }},
      {"a FIFO", [&] { ::mkfifo(preferences.c_str(), 0600); }},
      {"nested deeply",
       [&] { writeFile(preferences, "{\"a\":" + std::string(100000, '[') + "}"); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The case before left a folder, FIFO or file at the same path, so the configuration tree is
    // built anew.
    std::filesystem::remove_all(dir.file("config"));
    std::filesystem::create_directories(folder);
    c.make();
    // Each round gets its own output name, since convert refuses a target that already exists.
    std::string name = "out" + std::to_string(n++);
    // Going through env changes XDG_CONFIG_HOME for the child alone. The time limit is there for a
    // run that blocks on the FIFO.
    ProgramRun run =
        runProgram({"env", "XDG_CONFIG_HOME=" + dir.file("config"), VEXA_TEST_BUILD_DIR "/cli/vexa",
                    "convert", "-q", clip, "--to", "mkv", "-o", dir.path(), "--name", name},
                   std::chrono::seconds(60));
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    // The run has to look like any other success, with the path of the output as all there is on
    // stdout.
    EXPECT_EQ(run.out, dir.file(name + ".mkv") + "\n") << c.name;
  }
}

}  // namespace
}  // namespace vexa::test
