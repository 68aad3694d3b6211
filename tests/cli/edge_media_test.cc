// Unusual sources through the shipped definition, end to end: the built vexa
// converts clips made by ffmpeg and the outcome is judged by what it wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using test::TempDir;

const char* const kShipped = VEXA_TEST_DATA_DIR "/converter-definition.vexacnv";

test::ProgramRun vexa(std::vector<std::string> args) {
  args.insert(args.begin(), {VEXA_TEST_BUILD_DIR "/cli/vexa", "--definition", kShipped});
  return test::runProgram(args);
}

// A video without sound has nothing for an audio destination: the
// conversion fails with a message that says so, before any tool runs, and
// leaves no file behind.
TEST(EdgeMediaTest, SilentVideoToAudioDestinationsFailsAndSaysWhy) {
  TempDir dir, out;
  const std::string silent = dir.file("silent.mp4");
  ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=0.5",
                               "-c:v", "libx264", "-preset", "ultrafast", silent},
                              silent));
  // mp3 runs ffmpeg alone, m4a ca_convert behind it, tta ttaenc behind it.
  for (const char* destination : {"mp3", "m4a", "tta", "wav"}) {
    test::ProgramRun run =
        vexa({"convert", "-q", silent, "--to", destination, "-o", out.path(), "--name", "x"});
    EXPECT_NE(run.status, 0) << destination;
    EXPECT_NE(run.err.find("No video or audio stream to convert"), std::string::npos)
        << destination << ": " << run.err;
    EXPECT_EQ(run.out, "") << destination;
  }
  test::ProgramRun list = test::runProgram({"ls", "-A", out.path()});
  EXPECT_EQ(list.out, "");
}

}  // namespace
}  // namespace vexa
