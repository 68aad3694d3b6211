/*
 * Runs ttaenc as a separate process on generated WAV files and judges it from outside: exit
 * status, error text, progress lines, and what probe reports about the file written. Each test
 * works in its own TempDir and first asserts that its input was made, so a failure there is not
 * mistaken for one of the encoder.
 */
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/clip_maker.h"
#include "support/temp_dir.h"
#include "tools/tool_process.h"

namespace vexa::test {
namespace {

// The ASSERT leaves only this helper, not the calling test; it is needed because back() on an
// empty vector is undefined. The last progress time must come near the clip's 2 seconds.
void expectTta(const std::string& path, const Finished& run, const char* name) {
  auto info = probe(path);
  EXPECT_EQ(info["streams"], "audio:tta") << name;
  EXPECT_EQ(number(info, "sample_rate"), 44100) << name;
  EXPECT_EQ(number(info, "channels"), 2) << name;
  EXPECT_NEAR(number(info, "duration"), 2.0, 0.15) << name;
  auto progress = secondsProgress(run.out);
  ASSERT_FALSE(progress.empty()) << name << ": " << run.out;
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << name << ": " << run.out;
  EXPECT_NEAR(progress.back(), 2.0, 0.2) << name << ": " << run.out;
}

TEST(Ttaenc, EncodesWavFromAFileAndFromANamedPipe) {
  TempDir dir;
  std::string wav = makeWav(dir.path(), "tone.wav", 2.0);
  ASSERT_FALSE(wav.empty());
  Finished fromFile = runTool("ttaenc", {"-f", "2.00", "-e", wav, "-o", dir.file("file.tta")});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  expectTta(dir.file("file.tta"), fromFile, "file");

  std::string fifo = dir.file("VexaWorkingFile1-0.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The writer has to be started first and finished last: opening a named pipe blocks until the
  // other end is opened too, so waiting for it before ttaenc runs would hang.
  Process writer(wavWriterArgs(fifo, 2.0));
  Finished fromPipe = runTool("ttaenc", {"-f", "2.00", "-e", fifo, "-o", dir.file("pipe.tta")});
  Finished written = writer.finish();
  ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
  EXPECT_EQ(written.status, 0) << written.err;
  expectTta(dir.file("pipe.tta"), fromPipe, "pipe");
}

TEST(Ttaenc, WritesTheTagsItIsGiven) {
  TempDir dir;
  std::string wav = makeWav(dir.path());
  ASSERT_FALSE(wav.empty());
  // "-K" must be taken as a value although it looks like an option, and only the first "=" of
  // "title=A = B" separates key from value.
  Finished run = runTool("ttaenc", {"-e", wav, "-metadata", "title", "A = B", "-metadata",
                                    "composer", "-K", "-o", dir.file("tags.tta")});
  ASSERT_EQ(run.status, 0) << run.err;
  auto info = probe(dir.file("tags.tta"));
  EXPECT_EQ(info["TAG:title"], "A = B");
  EXPECT_EQ(info["TAG:composer"], "-K");
}

TEST(Ttaenc, TakesHostileNamesAsFiles) {
  TempDir dir;
  ASSERT_FALSE(makeWav(dir.path(), "-i.wav").empty());
  Finished run = runTool("ttaenc", {"-f", "0.00", "-e", "-i.wav", "-o", "-y.tta"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(probe(dir.file("-y.tta"))["streams"], "audio:tta");
}

TEST(Ttaenc, FailsWithOneLineAndNoOutput) {
  TempDir dir;
  std::string wav = makeWav(dir.path());
  ASSERT_FALSE(wav.empty());
  writeFile(dir.file("bad.wav"), "not a wave file\n");
  std::string out = dir.file("out.tta");
  // Status 1 stands for a run that failed, 2 for a command line that was refused.
  struct {
    const char* name;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"missing input", {"-f", "2.00", "-e", dir.file("none.wav"), "-o", out}, 1},
      {"not wav", {"-f", "2.00", "-e", dir.file("bad.wav"), "-o", out}, 1},
      {"unknown option", {"-x", "-e", wav, "-o", out}, 2},
      {"no input", {"-f", "2.00", "-o", out}, 2},
      {"no output", {"-f", "2.00", "-e", wav}, 2},
      {"value missing", {"-e", wav, "-o"}, 2},
      {"metadata key with =", {"-e", wav, "-metadata", "a=b", "x", "-o", out}, 2},
  };
  for (const auto& c : cases) {
    Finished run = runTool("ttaenc", c.args);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_TRUE(oneLineMessage("ttaenc", run.err)) << c.name << ": " << run.err;
    // All cases share this path, so a file left by one would also fail the later ones.
    EXPECT_FALSE(exists(out)) << c.name;
  }
}

}  // namespace
}  // namespace vexa::test
