// vexa thumbnail as people type it: an exact frame after a seek, sizes as
// typed, the cover of a file that has only that picture, contact sheets,
// and the reason when no image can be made.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

// "WIDTH,HEIGHT\n" of an image.
std::string sizeOf(const std::string& image) {
  return captureOutput(
      {"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", image});
}

// The decoded pixels' digest, so two images of the same frame compare equal.
std::string pixelsOf(const std::string& image) {
  return captureOutput({"ffmpeg", "-v", "error", "-i", image, "-f", "md5", "-"});
}

TEST(Thumbnail, TheFrameAtTheTimeAskedEvenFarFromAKeyframe) {
  TempDir dir;
  // Two seconds with one keyframe at the start: a seek that stops at the
  // keyframe shows the first frame, not the one asked for.
  std::string clip = makeMp4H264Aac(dir.path());
  ASSERT_FALSE(clip.empty());
  ASSERT_TRUE(runFfmpeg({"-i", clip, "-ss", "1.52", "-frames:v", "1", dir.file("decoded.png")},
                        dir.file("decoded.png")));
  ProgramRun r = runVexa({"thumbnail", clip, "-o", dir.file("seeked.png"), "--time", "1.52"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pixelsOf(dir.file("seeked.png")), pixelsOf(dir.file("decoded.png")));
  ProgramRun clock = runVexa({"thumbnail", clip, "-o", dir.file("clock.png"), "--time", "0:01.52"});
  ASSERT_EQ(clock.status, 0) << clock.err;
  EXPECT_EQ(pixelsOf(dir.file("clock.png")), pixelsOf(dir.file("decoded.png")))
      << "MM:SS.mmm is the same time";
}

TEST(Thumbnail, MadeAsTyped) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());    // 320x240
  std::string song = makeMp3WithCover(dir.path());  // a 64x64 cover
  ASSERT_FALSE(clip.empty());
  ASSERT_FALSE(song.empty());
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after FILE -o OUT
    std::string file;
    std::string size;
  } cases[] = {
      {"--param s=WxH, the time chosen", {"--param", "s=160x90"}, clip, "160,90\n"},
      {"--param s=WxH at a time", {"--time", "1", "--param", "s=160x90"}, clip, "160,90\n"},
      {"--param with its dash", {"--time", "1", "--param=-s=160x90"}, clip, "160,90\n"},
      {"--width alone keeps the shape", {"--width", "160"}, clip, "160,120\n"},
      {"--height alone keeps the shape", {"--height", "60", "--time", "1"}, clip, "80,60\n"},
      {"--width and --height", {"--width", "100", "--height", "50"}, clip, "100,50\n"},
      {"--width with a filter of the user's",
       {"--width", "100", "--param", "vf=hflip"},
       clip,
       "100,75\n"},
      {"a song's cover", {}, song, "64,64\n"},
      {"a song's cover at a time", {"--time", "1"}, song, "64,64\n"},
      {"a song's cover, sized", {"--width", "32"}, song, "32,32\n"},
      {"a song's cover at a time past its end", {"--time", "100"}, song, "64,64\n"},
      // Four frames of 160x120 and five gaps of 4 pixels across, three
      // frames and four gaps down.
      {"a contact sheet", {"--sheet", "4x3", "--width", "160"}, clip, "660,376\n"},
      {"a contact sheet of one", {"--sheet", "1x1"}, clip, "328,248\n"},
  };
  for (const Case& c : cases) {
    std::string out = dir.file("out.png");
    std::vector<std::string> args = {"thumbnail", c.file, "-o", out, "--overwrite"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun r = runVexa(args);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(sizeOf(out), c.size) << c.name;
    ::unlink(out.c_str());
  }
}

// -o as typed for convert: a folder, there or to be made, takes the image
// under the file's name.
TEST(Thumbnail, AFolderForOutTakesTheImageUnderTheFilesName) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  ASSERT_FALSE(clip.empty());
  std::filesystem::create_directories(dir.file("there"));
  struct Case {
    std::string out, image;
  } cases[] = {
      {dir.file("there"), dir.file("there/clip.jpg")},
      {dir.file("there/"), dir.file("there/clip.jpg")},
      {dir.file("made/deeper/"), dir.file("made/deeper/clip.jpg")},
  };
  for (const Case& c : cases) {
    ProgramRun r = runVexa({"thumbnail", clip, "-o", c.out});
    EXPECT_EQ(r.status, 0) << c.out << "\n" << r.err;
    EXPECT_EQ(sizeOf(c.image), "320,240\n") << c.out;
    ::unlink(c.image.c_str());
  }
}

TEST(Thumbnail, SaysWhyNoImageWasMade) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  std::string tone = makeWav(dir.path());
  std::string song = makeMp3WithCover(dir.path());
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after -o OUT
    int status;
    std::string err;  // a part of standard error
  } cases[] = {
      {"a time past the end",
       {clip, "--time", "100"},
       1,
       clip + ": no thumbnail was made: the time 100 s is past the end of the video, which is 2 s "
              "long"},
      {"a time ffmpeg does not read", {clip, "--time", "1:7x"}, 1, "is not one ffmpeg reads"},
      {"sound without a picture",
       {tone},
       1,
       tone + ": no thumbnail was made: the file has no "
              "video and no cover picture"},
      {"a sheet of a song", {song, "--sheet", "2x2"}, 1, "no video to make a contact sheet of"},
      {"a sheet too large", {clip, "--sheet", "20x2"}, 1, "COLSxROWS, each from 1 to 8"},
      {"a sheet at a time", {clip, "--sheet", "2x2", "--time", "1"}, 2, "--time excludes --sheet"},
      {"an option that takes no value", {clip, "--param", "an=1"}, 1, "-an takes no value"},
      {"an option that adds an input",
       {clip, "--param", "i=/etc/passwd"},
       1,
       "-i cannot be given to a thumbnail"},
      {"not NAME=VALUE", {clip, "--param", "s"}, 2, "--param needs OPTION=VALUE, as --param "},
      {"not an option name", {clip, "--param", "s x=1"}, 1, "is not an ffmpeg option name"},
      {"a size twice", {clip, "--param", "s=10x10", "--width", "10"}, 1, "give the size once"},
      {"a width of nothing", {clip, "--width", "0"}, 2, "--width"},
  };
  for (const Case& c : cases) {
    std::string out = dir.file("out.png");
    std::vector<std::string> args = {"thumbnail", "-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun r = runVexa(args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_NE(::access(out.c_str(), F_OK), 0) << c.name;
  }
}

}  // namespace
}  // namespace vexa::test
