// Fast start: MP4-family outputs carry their index (moov) before the media
// data unless --no-faststart asks otherwise; ffmpeg and ca_convert alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/media_probe.h"
#include "support/private_vexa.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

TEST(FastStartTest, IndexComesFirstUnlessTurnedOff) {
  test::TempDir dir;
  std::string source = test::makeMp4H264Aac(dir.path(), "clip.mp4", 1.0);
  ASSERT_FALSE(source.empty());
  struct Case {
    const char* destination;
    const char* option;  // "" for none
    const char* extension;
    bool indexFirst;
  };
  const std::vector<Case> cases = {
      {"mp4", "", "mp4", true},
      {"mp4", "--no-faststart", "mp4", false},
      {"mkv", "--faststart", "mkv", false},  // no MP4 boxes at all: nothing to move
      {"m4a", "", "m4a", true},              // written by ca_convert
      {"m4a", "--no-faststart", "m4a", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = std::string(c.destination) + " " + c.option;
    std::string base = "out" + std::to_string(n++);
    std::vector<std::string> args = {"convert", "-q",       source,   "--to", c.destination,
                                     "-o",      dir.path(), "--name", base};
    if (*c.option) args.push_back(c.option);
    test::ProgramRun run = test::runVexaWithTemp(dir.path(), args);
    ASSERT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_EQ(test::indexFirst(dir.file(base + "." + c.extension)), c.indexFirst) << name;
  }
}

TEST(FastStartTest, BothSwitchesAtOnceAreRefused) {
  test::TempDir dir;
  test::ProgramRun run = test::runVexa(
      {"match", dir.file("none.mp4"), "--to", "mp4", "--faststart", "--no-faststart"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("excludes"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace vexa
