// `vexa match --args` prints every command a conversion runs, one shell
// line each: pasted into a shell they make the output themselves, the
// helper encoders' pairs and awkward file names included.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/media_probe.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

TEST(PlannedCommandsTest, TheLinesPastedIntoAShellMakeTheOutput) {
  TempDir dir;
  // A name a shell would split, expand or end a quote in.
  std::string source = dir.file("it's a $tone.wav");
  ASSERT_TRUE(runFfmpeg(
      {"-f", "lavfi", "-i", "sine=duration=1", "-metadata", "title=Rock 'n' roll", source},
      source));
  struct Case {
    const char* destination;
    const char* extension;
    const char* codec;
    size_t lines;  // mkfifo, writer, helper for a piped pair
  } cases[] = {
      {"mp3", "mp3", "mp3", 1},
      {"m4a", "m4a", "aac", 3},
      {"tta", "tta", "tta", 3},
  };
  for (const Case& c : cases) {
    ProgramRun plan = runVexa({"match", source, "--to", c.destination, "--args"});
    ASSERT_EQ(plan.status, 0) << c.destination << ": " << plan.err;
    size_t lines = 0;
    for (char ch : plan.out) lines += ch == '\n';
    EXPECT_EQ(lines, c.lines) << plan.out;
    std::string work = dir.file(std::string("work-") + c.destination);
    std::filesystem::create_directory(work);
    ProgramRun run =
        runProgram({"sh", "-e", "-c", "cd \"$1\" && eval \"$2\"", "sh", work, plan.out});
    EXPECT_EQ(run.status, 0) << c.destination << ": " << run.err;
    std::string output = dir.file(std::string("it's a $tone.") + c.extension);
    nlohmann::json probe = probeAll(output);
    std::vector<nlohmann::json> audio = streamsOf(probe, "audio");
    ASSERT_EQ(audio.size(), 1u) << c.destination;
    EXPECT_EQ(audio[0].value("codec_name", ""), c.codec) << c.destination;
    std::filesystem::remove(output);
  }
}

}  // namespace
}  // namespace vexa::test
