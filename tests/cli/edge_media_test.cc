// Unusual sources through the shipped definition, end to end: the built vexa
// converts clips made by ffmpeg and the outcome is judged by what it wrote.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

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

// A failing ffmpeg that prints no "Error" line (here it lacks the encoder
// the definition names) still fails the conversion and says how.
TEST(EdgeMediaTest, FfmpegFailureWithoutAnErrorLineFailsTheConversion) {
  TempDir dir, out;
  std::string definition = test::readFile(kShipped);
  const std::string encoder = "acodec = libmp3lame";
  const size_t at = definition.find(encoder);
  ASSERT_NE(at, std::string::npos);
  definition.replace(at, encoder.size(), "acodec = libvexa_no_such_encoder");
  const std::string broken = dir.file("broken.vexacnv");
  test::writeFile(broken, definition);
  const std::string clip = test::makeMp4H264Aac(dir.path(), "clip.mp4", 0.5);
  ASSERT_FALSE(clip.empty());

  test::ProgramRun run =
      test::runProgram({VEXA_TEST_BUILD_DIR "/cli/vexa", "--definition", broken, "convert", "-q",
                        clip, "--to", "mp3", "-o", out.path(), "--name", "x"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("ffmpeg failed with status"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(test::runProgram({"ls", "-A", out.path()}).out, "");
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
