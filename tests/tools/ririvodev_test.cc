/*
 * Runs the RIRivodev program as a child process and probes the files it writes. Its convert
 * command makes a .mov with H.264 video and PCM audio, and its thumbnail command makes a single
 * still image. Both are checked for size, streams and awkward file names, and convert also for its
 * percentage output. The last tests cover failing runs: status 1 for a source that cannot be used,
 * 2 for wrong arguments, and no harm to an existing file.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/clip_maker.h"
#include "support/temp_dir.h"
#include "tools/tool_process.h"

namespace vexa::test {
namespace {

// One convert run and the expected movie. The options are split in two because their place on the
// command line differs: the time limit comes before the source, size and rate after it.
struct MovieCase {
  const char* name;
  std::vector<std::string> options;  // before -i
  std::vector<std::string> scaling;  // after -i SOURCE
  const char* streams;
  int width;
  int height;
  double duration;
};

TEST(RIRivodev, ConvertWritesAMovieOfEveryVideoAndAudioStream) {
  TempDir dir;
  std::string mp4 = makeMp4H264Aac(dir.path());
  std::string mkv = makeMkvTwoAudioAndSubtitle(dir.path());
  ASSERT_FALSE(mp4.empty());
  ASSERT_FALSE(mkv.empty());
  // The source picture is 320x240. An odd 161x121 comes out as 160x120, since H.264 with the usual
  // halved colour planes needs even sides, and 0x0 stands for an unknown size and leaves 320x240.
  const MovieCase cases[] = {
      {"plain", {}, {}, "video:h264 audio:pcm_s16le", 320, 240, 2.0},
      {"limited and scaled",
       {"-t", "1"},
       {"-s", "160x120", "-r", "25"},
       "video:h264 audio:pcm_s16le",
       160,
       120,
       1.0},
      {"odd size",
       {},
       {"-s", "161x121", "-r", "29.97"},
       "video:h264 audio:pcm_s16le",
       160,
       120,
       2.0},
      {"unknown size keeps the source's",
       {},
       {"-s", "0x0", "-r", "25"},
       "video:h264 audio:pcm_s16le",
       320,
       240,
       2.0},
      {"two audio, subtitle dropped",
       {},
       {},
       "video:h264 audio:pcm_s16le audio:pcm_s16le",
       320,
       240,
       2.0},
  };
  for (const auto& c : cases) {
    // Only the last row, index 4, expects two audio streams, and that text picks the MKV source.
    // Adding a row before it or reordering the table means changing the index here.
    std::string source = c.streams == std::string(cases[4].streams) ? mkv : mp4;
    // The row's name is also its file name, so names must be unique and free of slashes.
    std::string movie = dir.file(std::string(c.name) + ".mov");
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-i", source});
    args.insert(args.end(), c.scaling.begin(), c.scaling.end());
    args.push_back(movie);
    Finished run = runTool("RIRivodev", args);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    auto info = probe(movie);
    // The comparison covers the order and number of streams, so a subtitle that slipped through
    // would fail it.
    EXPECT_EQ(info["streams"], c.streams) << c.name;
    EXPECT_EQ(number(info, "width"), c.width) << c.name;
    EXPECT_EQ(number(info, "height"), c.height) << c.name;
    // For the row with "-t 1" this shows the limit at work: 1.0 second out of a 2 second source.
    EXPECT_NEAR(number(info, "duration"), c.duration, 0.15) << c.name;
    auto progress = percentProgress(run.out);
    ASSERT_FALSE(progress.empty()) << c.name;
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << c.name << ": " << run.out;
    EXPECT_EQ(progress.back(), 100) << c.name << ": " << run.out;
    // Exactly one 100 is allowed. Sorted output alone would also accept the final value being
    // reported twice.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 1) << c.name << ": " << run.out;
  }
}

TEST(RIRivodev, ThumbnailWritesOneImageInTheFormatOfTheExtension) {
  TempDir dir;
  std::string mp4 = makeMp4H264Aac(dir.path());
  ASSERT_FALSE(mp4.empty());
  // Without a size the picture keeps its 320x240. With only a height the width follows the
  // source's shape: 120 * 320 / 240 = 160. With both, the result has exactly that size, even
  // 1536x864, which is larger and wider in shape than the source.
  struct {
    const char* out;
    std::vector<std::string> size;
    const char* codec;
    int width;
    int height;
  } cases[] = {
      {"a.jpg", {"-w", "96", "-h", "72"}, "mjpeg", 96, 72},
      {"b.PNG", {"-w", "1536", "-h", "864"}, "png", 1536, 864},
      {"c.tiff", {}, "tiff", 320, 240},
      {"frame%d.png", {"-h", "120"}, "png", 160, 120},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"thumbnail"};
    args.insert(args.end(), c.size.begin(), c.size.end());
    args.insert(args.end(), {"-i", mp4, dir.file(c.out)});
    Finished run = runTool("RIRivodev", args);
    ASSERT_EQ(run.status, 0) << c.out << ": " << run.err;
    // ffprobe would read "%d" as a frame-number pattern; the tool must not.
    std::string probed = dir.file("probed-" + std::to_string(&c - cases) + ".img");
    // The rename works only if the file has the literal name that was asked for, so "frame%d.png"
    // written as a numbered frame would fail here.
    ASSERT_EQ(std::rename(dir.file(c.out).c_str(), probed.c_str()), 0) << c.out;
    auto info = probe(probed);
    // The new .img ending says nothing about the format, so the codec found has to come from the
    // contents.
    EXPECT_EQ(info["streams"], std::string("video:") + c.codec) << c.out;
    EXPECT_EQ(number(info, "width"), c.width) << c.out;
    EXPECT_EQ(number(info, "height"), c.height) << c.out;
  }
}

TEST(RIRivodev, TakesHostileNamesAsFiles) {
  TempDir dir;
  ASSERT_FALSE(makeMp4H264Aac(dir.path(), "-i.mp4").empty());
  // Run inside the folder so that both names begin with a dash. The first must be taken as the
  // value of -i and the second as the output.
  Finished movie = runTool("RIRivodev", {"convert", "-i", "-i.mp4", "-y.mov"}, dir.path());
  ASSERT_EQ(movie.status, 0) << movie.err;
  EXPECT_EQ(probe(dir.file("-y.mov"))["streams"], "video:h264 audio:pcm_s16le");
  Finished still = runTool("RIRivodev", {"thumbnail", "-i", "-i.mp4", "pipe:1.png"}, dir.path());
  ASSERT_EQ(still.status, 0) << still.err;
  EXPECT_EQ(probe(dir.file("pipe:1.png"))["streams"], "video:png");
}

TEST(RIRivodev, FailsWithOneLineAndNoOutput) {
  TempDir dir;
  std::string mp4 = makeMp4H264Aac(dir.path());
  std::string wav = makeWav(dir.path());
  ASSERT_FALSE(mp4.empty());
  ASSERT_FALSE(wav.empty());
  writeFile(dir.file("bad.mp4"), "not a movie\n");
  std::string movie = dir.file("out.mov"), image = dir.file("out.png");
  // Each row names the file that must not appear. The size row lacks the "x" between width and
  // height, and the rate row has a good size so that only "fast" can be refused. A WAV given to
  // thumbnail is readable but has no picture, hence status 1 and not 2.
  struct {
    const char* name;
    std::vector<std::string> args;
    std::string output;
    int status;
  } cases[] = {
      {"no command", {}, movie, 2},
      {"unknown command", {"play", "-i", mp4, movie}, movie, 2},
      {"missing source", {"convert", "-i", dir.file("none.mp4"), movie}, movie, 1},
      {"not media", {"convert", "-i", dir.file("bad.mp4"), movie}, movie, 1},
      {"no -i", {"convert", movie}, movie, 2},
      {"bad size", {"convert", "-i", mp4, "-s", "640", "-r", "25", movie}, movie, 2},
      {"bad rate", {"convert", "-i", mp4, "-s", "64x48", "-r", "fast", movie}, movie, 2},
      {"bad limit", {"convert", "-t", "-5", "-i", mp4, movie}, movie, 2},
      {"unknown option", {"convert", "-x", "-i", mp4, movie}, movie, 2},
      {"image extension", {"thumbnail", "-i", mp4, dir.file("out.gif")}, dir.file("out.gif"), 2},
      {"no video", {"thumbnail", "-i", wav, image}, image, 1},
      {"bad width", {"thumbnail", "-w", "wide", "-i", mp4, image}, image, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    Finished run = runTool("RIRivodev", args);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_TRUE(oneLineMessage("RIRivodev", run.err)) << c.name << ": " << run.err;
    // Most rows share out.mov, so a file left by one would show up in the later ones too.
    EXPECT_FALSE(exists(c.output)) << c.name;
  }
}

// A failure before ffmpeg wrote anything leaves an older file of that name.
TEST(RIRivodev, FailureKeepsAFileItNeverWrote) {
  TempDir dir;
  std::string wav = makeWav(dir.path());
  ASSERT_FALSE(wav.empty());
  writeFile(dir.file("old.png"), "older image");
  // The source has no video, so the run fails before there is any image to write.
  Finished run = runTool("RIRivodev", {"thumbnail", "-i", wav, dir.file("old.png")});
  EXPECT_EQ(run.status, 1) << run.err;
  // The contents are compared, since a file that was emptied or replaced would still exist.
  // Together with the test above this sets the rule for cleaning up: remove what this run began to
  // write, and leave what was there before.
  EXPECT_EQ(readFile(dir.file("old.png")), "older image");
}

}  // namespace
}  // namespace vexa::test
