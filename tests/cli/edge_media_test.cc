// Unusual sources through the shipped definition, end to end: the built vexa
// converts clips made by ffmpeg and the outcome is judged by what it wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const char* const kShipped = VEXA_TEST_DATA_DIR "/converter-definition.vexacnv";

test::ProgramRun vexa(const std::vector<std::string>& args) { return test::runShippedVexa(args); }

// A video without sound has nothing for an audio destination: it is no
// match, refused with a message that says so before any tool runs, and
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
    EXPECT_EQ(run.status, 4) << destination;
    EXPECT_NE(run.err.find("the file has no audio stream"), std::string::npos)
        << destination << ": " << run.err;
    EXPECT_EQ(run.out, "") << destination;
  }
  test::ProgramRun list = test::runProgram({"ls", "-A", out.path()});
  EXPECT_EQ(list.out, "");
}

// A failing ffmpeg that prints no "Error" line still fails the conversion,
// and the reason carries what ffmpeg said last: here it lacks the encoder
// the definition names, or cannot read a subtitle file beside the source.
TEST(EdgeMediaTest, FfmpegFailureWithoutAnErrorLineFailsTheConversionWithFfmpegsReason) {
  TempDir dir;
  std::string definition = test::readFile(kShipped);
  const std::string encoder = "acodec = libmp3lame";
  const size_t at = definition.find(encoder);
  ASSERT_NE(at, std::string::npos);
  definition.replace(at, encoder.size(), "acodec = libvexa_no_such_encoder");
  const std::string broken = dir.file("broken.vexacnv");
  test::writeFile(broken, definition);
  const std::string clip = test::makeMp4H264Aac(dir.path(), "clip.mp4", 0.5);
  ASSERT_FALSE(clip.empty());
  fs::create_directories(dir.file("subtitled"));
  fs::copy_file(clip, dir.file("subtitled/film.mp4"));
  test::writeFile(dir.file("subtitled/film.srt"), std::string(2048, '\x01'));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {"an encoder ffmpeg lacks",
       {"--definition", broken, "convert", "-q", clip, "--to", "mp3"},
       clip + ": Error: ffmpeg failed with status 1: Unknown encoder 'libvexa_no_such_encoder'\n"},
      {"a subtitle file ffmpeg cannot read",
       {"convert", "-q", dir.file("subtitled/film.mp4"), "--to", "mkv"},
       dir.file("subtitled/film.mp4") +
           ": Error: ffmpeg failed with status 1: Invalid data found when processing input "
           "(film.srt)\n"},
  };
  for (const Case& c : cases) {
    TempDir out;
    std::vector<std::string> args = {VEXA_TEST_BUILD_DIR "/cli/vexa"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", out.path(), "--name", "x"});
    test::ProgramRun run = test::runProgram(args);
    EXPECT_EQ(run.status, 1) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(test::runProgram({"ls", "-A", out.path()}).out, "") << c.name;
  }
}

// The first video stream's entries as ffprobe gives them; null when none.
nlohmann::json probeVideo(const std::string& path) {
  test::ProgramRun run =
      test::runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,profile,pix_fmt", "-of", "json", path});
  nlohmann::json j = nlohmann::json::parse(run.out, nullptr, false);
  if (run.status != 0 || j.is_discarded() || j["streams"].empty()) return nullptr;
  return j["streams"][0];
}

// 8-bit H.264 with full or half chroma carries a profile whose name begins
// with "High", but only players of those profiles decode it: mp4 and phone
// convert it to 4:2:0 in their own profile rather than copy it.
TEST(EdgeMediaTest, H264WithFullOrHalfChromaIsConvertedForMp4AndPhone) {
  TempDir dir, out;
  struct Case {
    const char* pixfmt;
    const char* destination;
    const char* profile;
  };
  const std::vector<Case> cases = {{"yuv444p", "mp4", "High"},
                                   {"yuv444p", "phone", "Main"},
                                   {"yuv422p", "mp4", "High"},
                                   {"yuv422p", "phone", "Main"}};
  for (const Case& c : cases) {
    const std::string name = std::string(c.pixfmt) + " to " + c.destination;
    const std::string source = dir.file(std::string(c.pixfmt) + ".mkv");
    ASSERT_TRUE(
        test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=0.5", "-f",
                         "lavfi", "-i", "sine=duration=0.5", "-c:v", "libx264", "-preset",
                         "ultrafast", "-pix_fmt", c.pixfmt, "-c:a", "aac", source},
                        source))
        << name;
    const std::string base = std::string(c.pixfmt) + "-" + c.destination;
    test::ProgramRun run =
        vexa({"convert", "-q", source, "--to", c.destination, "-o", out.path(), "--name", base});
    ASSERT_EQ(run.status, 0) << name << ": " << run.err;
    nlohmann::json video = probeVideo(out.file(base + ".mp4"));
    ASSERT_FALSE(video.is_null()) << name;
    EXPECT_EQ(video.value("codec_name", ""), "h264") << name;
    EXPECT_EQ(video.value("profile", ""), c.profile) << name;
    EXPECT_EQ(video.value("pix_fmt", ""), "yuv420p") << name;
  }
}

}  // namespace
}  // namespace vexa
