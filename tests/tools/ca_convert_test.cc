/*
 * Runs the built ca_convert as a separate process and judges it from outside: by exit status, by
 * what it prints and by the file it leaves. The encoding tests prepare inputs in a TempDir of
 * their own, pass the arguments to runTool, which waits for the process to end, and read the
 * result back with probe. The status is asserted before the probe, so a failed run shows the
 * tool's own message instead of a list of missing fields. Tests with several cases keep them in a
 * table and name the case in each check.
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

struct EncodeCase {
  const char* name;
  // Passed on unchanged. The codec, rate and channels further down are what probe must report, so
  // a row without options states the defaults.
  std::vector<std::string> options;  // between the input and "-o"
  // The name differs in each row because the rows share one folder; the extension, in either
  // letter case, picks the container.
  const char* output;
  const char* codec;
  int sampleRate;
  int channels;
};

TEST(CaConvert, EncodesWavFileToTheContainerOfTheExtension) {
  TempDir dir;
  std::string wav = makeWav(dir.path(), "tone.wav", 2.0);
  ASSERT_FALSE(wav.empty());
  const EncodeCase cases[] = {
      {"aac default", {}, "a.m4a", "aac", 44100, 2},
      {"aac options",
       {"-d", "aac", "-b", "96000", "-s", "48000", "-c", "1"},
       "b.M4A",
       "aac",
       48000,
       1},
      {"alac m4a", {"-d", "alac"}, "c.m4a", "alac", 44100, 2},
      // The engine writes 0 for what the source's report did not say.
      {"zero means as the input", {"-b", "0", "-s", "0", "-c", "0"}, "e.m4a", "aac", 44100, 2},
      {"alac caf", {"-d", "alac", "-s", "48000"}, "d.caf", "alac", 48000, 2},
  };
  for (const auto& c : cases) {
    // The "alac caf" row, for example, runs as: wav -d alac -s 48000 -o <dir>/d.caf.
    std::vector<std::string> args = {wav};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", dir.file(c.output)});
    Finished run = runTool("ca_convert", args);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    auto info = probe(dir.file(c.output));
    // probe joins all streams with spaces, so equality also proves that the file holds no second
    // stream.
    EXPECT_EQ(info["streams"], std::string("audio:") + c.codec) << c.name;
    EXPECT_EQ(number(info, "sample_rate"), c.sampleRate) << c.name;
    EXPECT_EQ(number(info, "channels"), c.channels) << c.name;
    // Accepts 1.85 to 2.15 seconds. A field that ffprobe did not report comes back from number()
    // as -1 and fails here.
    EXPECT_NEAR(number(info, "duration"), 2.0, 0.15) << c.name;
    auto progress = secondsProgress(run.out);
    // Has to stop the test when nothing was reported, since back() on an empty vector is
    // undefined.
    ASSERT_FALSE(progress.empty()) << c.name << ": " << run.out;
    // Repeated values pass; only a step backwards fails.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << c.name << ": " << run.out;
    EXPECT_NEAR(progress.back(), 2.0, 0.15) << c.name << ": " << run.out;
  }
}

TEST(CaConvert, WritesTheTagsItIsGiven) {
  TempDir dir;
  std::string wav = makeWav(dir.path());
  ASSERT_FALSE(wav.empty());
  for (const char* output : {"tags.m4a", "tags.caf"}) {
    // Each -metadata takes two arguments, key and value. The title holds an equals sign and the
    // artist starts with a dash, to show that values are taken literally.
    Finished run = runTool(
        "ca_convert", {wav,        "-metadata", "title",   "A = B", "-metadata",     "artist",
                       "-Someone", "-metadata", "album",   "Album", "-metadata",     "genre",
                       "Jazz",     "-metadata", "track",   "3",     "-metadata",     "date",
                       "2021",     "-metadata", "comment", "C",     "-metadata",     "composer",
                       "K",        "-d",        "alac",    "-o",    dir.file(output)});
    ASSERT_EQ(run.status, 0) << output << ": " << run.err;
    auto info = probe(dir.file(output));
    // probe splits a line at its first equals sign, so "TAG:title=A = B" still yields the whole
    // title. A tag that is absent reads as an empty string and fails the comparison.
    EXPECT_EQ(info["TAG:title"], "A = B") << output;
    EXPECT_EQ(info["TAG:artist"], "-Someone") << output;
    EXPECT_EQ(info["TAG:album"], "Album") << output;
    EXPECT_EQ(info["TAG:genre"], "Jazz") << output;
    EXPECT_EQ(info["TAG:track"], "3") << output;
    EXPECT_EQ(info["TAG:date"], "2021") << output;
    EXPECT_EQ(info["TAG:comment"], "C") << output;
    EXPECT_EQ(info["TAG:composer"], "K") << output;
  }
}

// The picture of another file (an mp3's cover) goes into an .m4a as cover
// art; a .caf has no place for one.
TEST(CaConvert, TakesTheCoverOfAnotherFile) {
  TempDir dir;
  std::string wav = makeWav(dir.path());
  std::string song = makeMp3WithCover(dir.path());
  ASSERT_FALSE(wav.empty());
  ASSERT_FALSE(song.empty());
  struct {
    const char* output;
    // The whole expected stream list in file order. For the .caf the run must still succeed, just
    // without a picture.
    const char* streams;
  } cases[] = {{"cover.m4a", "audio:alac video:mjpeg"}, {"cover.caf", "audio:alac"}};
  for (const auto& c : cases) {
    Finished run =
        runTool("ca_convert", {wav, "-d", "alac", "-cover", song, "-o", dir.file(c.output)});
    ASSERT_EQ(run.status, 0) << c.output << ": " << run.err;
    EXPECT_EQ(probe(dir.file(c.output))["streams"], c.streams) << c.output;
  }
  Finished missing =
      runTool("ca_convert", {wav, "-cover", dir.file("none.mp3"), "-o", dir.file("x.m4a")});
  EXPECT_EQ(missing.status, 1) << missing.err;
}

TEST(CaConvert, ReadsWavFromANamedPipe) {
  TempDir dir;
  std::string fifo = dir.file("VexaWorkingFile1-0.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Must start before runTool, which blocks until the tool ends: opening a pipe to read waits for
  // a writer, so in the other order the tool would hang until finish() kills it.
  Process writer(wavWriterArgs(fifo, 2.0));
  Finished run = runTool("ca_convert", {fifo, "-b", "128000", "-o", dir.file("piped.m4a")});
  Finished written = writer.finish();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(written.status, 0) << written.err;
  auto info = probe(dir.file("piped.m4a"));
  EXPECT_EQ(info["streams"], "audio:aac");
  EXPECT_NEAR(number(info, "duration"), 2.0, 0.15);
  auto progress = secondsProgress(run.out);
  ASSERT_FALSE(progress.empty()) << run.out;
  EXPECT_NEAR(progress.back(), 2.0, 0.15) << run.out;
}

// Names that ffmpeg would read as an option or as a protocol are files here.
TEST(CaConvert, TakesHostileNamesAsFiles) {
  TempDir dir;
  ASSERT_FALSE(makeWav(dir.path(), "-i.wav").empty());
  for (const char* output : {"-y.m4a", "pipe:1.m4a"}) {
    // The bare names only resolve because the tool runs inside the folder; probe is given the path
    // through dir instead.
    Finished run = runTool("ca_convert", {"-i.wav", "-o", output}, dir.path());
    ASSERT_EQ(run.status, 0) << output << ": " << run.err;
    EXPECT_EQ(probe(dir.file(output))["streams"], "audio:aac") << output;
  }
}

struct FailureCase {
  const char* name;
  std::vector<std::string> args;  // "IN" is the good WAV, "BAD" a text file
  const char* output;             // must not exist afterwards
  // 1 when the input is missing or is no WAV, 2 when the command line itself is refused.
  int status;
};

TEST(CaConvert, FailsWithOneLineAndNoOutput) {
  TempDir dir;
  std::string wav = makeWav(dir.path());
  ASSERT_FALSE(wav.empty());
  writeFile(dir.file("bad.wav"), "not a wave file\n");
  // Rows share output names and nothing is deleted between them, so a file left by one row also
  // fails later rows of that name.
  const FailureCase cases[] = {
      {"missing input", {dir.file("none.wav"), "-o", "OUT"}, "out.m4a", 1},
      {"not wav", {"BAD", "-o", "OUT"}, "out.m4a", 1},
      {"other extension", {"IN", "-o", "OUT"}, "out.mp3", 2},
      {"no extension", {"IN", "-o", "OUT"}, "out", 2},
      {"aac in caf", {"IN", "-d", "aac", "-o", "OUT"}, "out.caf", 2},
      {"unknown option", {"IN", "-q", "-o", "OUT"}, "out.m4a", 2},
      {"unknown format", {"IN", "-d", "mp3", "-o", "OUT"}, "out.m4a", 2},
      {"bad bit rate", {"IN", "-b", "128k", "-o", "OUT"}, "out.m4a", 2},
      {"negative channels", {"IN", "-c", "-1", "-o", "OUT"}, "out.m4a", 2},
      {"empty metadata key", {"IN", "-metadata", "", "x", "-o", "OUT"}, "out.m4a", 2},
      {"value missing", {"IN", "-o", "OUT", "-s"}, "out.m4a", 2},
      {"no output", {"IN"}, "out.m4a", 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args;
    for (const auto& a : c.args) {
      // Only a whole argument is replaced: IN -c -1 -o OUT becomes the WAV path, -c, -1, -o and
      // the output path.
      args.push_back(a == "IN"    ? wav
                     : a == "BAD" ? dir.file("bad.wav")
                     : a == "OUT" ? dir.file(c.output)
                                  : a);
    }
    Finished run = runTool("ca_convert", args);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    // The first newline must be the last character, so an empty message, a second line or a
    // missing line end all fail.
    EXPECT_TRUE(oneLineMessage("ca_convert", run.err)) << c.name << ": " << run.err;
    EXPECT_FALSE(exists(dir.file(c.output))) << c.name;
  }
}

TEST(CaConvert, HelpNamesEveryOption) {
  Finished run = runTool("ca_convert", {"--help"});
  // Asking for help counts as success, and the text is expected on stdout, not stderr.
  EXPECT_EQ(run.status, 0);
  for (const char* option : {"-metadata", "-d", "-b", "-s", "-c", "-o", ".m4a", ".caf"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace vexa::test
