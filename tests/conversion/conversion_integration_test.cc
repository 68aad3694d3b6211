// A generated clip read with the real reader, matched against a small
// definition, converted with the produced arguments by the real ffmpeg and
// checked with ffprobe.
#include <gtest/gtest.h>

#include "conversion_test_support.h"
#include "media/media_reader.h"
#include "support/clip_maker.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

// Tiny has no rules of its own and reaches those of small through canuse. The audio rule joins two
// targets with +, so one source stream becomes two in the output.
constexpr const char* kDefinition = R"(
destinations {
  small { name = "Small" }
  tiny { name = "Tiny", canuse = small }
}
containers {
  mp4 (mp4, m4v, mov) { reader = mediainfo }
  mkv (mkv) { reader = mediainfo }
}
rules {
  destinations (small) {
    container { container_type = mp4 } ==> { container_type = mkv }
    video { codec = h264 } ==> { codec = mpeg4, size = limit(160, 120) }
    audio { codec = aac } ==> { codec = ac3, channels = limit(1) } + { codec = copy }
  }
}
parameters {
  unused { default = 0 }
}
codecs {
  h264 (AVC, avc1) { default { vcodec = libx264, ffmpeg = "-s $size" } }
  mpeg4 ("MPEG-4 Visual", mp4v) { default { vcodec = mpeg4, ffmpeg = "-q:v 5 -s $size" } }
  aac (AAC, "AAC *", "mp4a*") { default { acodec = aac, ffmpeg = "-b $bits" } }
  ac3 ("AC-3") { default { acodec = ac3, ffmpeg = "-b $bits -ac $channels" } }
}
)";

// Runs the whole chain in order: parse, read, match, build arguments, convert, probe. A step that
// later ones depend on is an ASSERT, so a failure stops there with that step's own message.
TEST(ConversionIntegrationTest, PlannedStreamsReachTheOutput) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  ASSERT_FALSE(clip.empty());
  writeFile(dir.file("test.vexacnv"), kDefinition);
  VXDefinition definition;
  ASSERT_TRUE(definition.parse(dir.file("test.vexacnv").c_str())) << definition.errorText;

  VXMediaReader reader(&definition);
  VXMediaInfoPtr media = reader.readMediaInfo(clip);
  // The exact argument list below holds only for one video and one audio stream.
  ASSERT_EQ(media->videoStreams.size(), 1u) << media->dump();
  ASSERT_EQ(media->audioStreams.size(), 1u) << media->dump();

  // The null context means no overrides, so the values come from the rules and the clip alone.
  VXConversion job(media, nullptr, &definition);
  ASSERT_TRUE(job.findConversionMatch("tiny")) << job.dump();
  EXPECT_EQ(job.logMatch(), "video:mpeg4 \naudio:ac3 copy \n");
  EXPECT_TRUE(job.needsConversion());
  EXPECT_EQ(job.getExtension(), "mkv");

  std::string output = dir.file("out.mkv");
  std::vector<std::string> args;
  ASSERT_TRUE(job.construct_ffmpeg_args(args, output)) << job.errorMessage;
  // Option suffixes count output streams, not input ones: 0:a:0 is mapped twice and becomes
  // streams 1 and 2. The templates' -s, -b and -ac get the same numbers, which keeps the ac3
  // settings off the copied track.
  EXPECT_EQ(args, (std::vector<std::string>{"-i",    clip,   "-y",    "-map", "0:v:0",   "-c:0",
                                            "mpeg4", "-q:v", "5",     "-s:0", "160x120", "-map",
                                            "0:a:0", "-c:1", "ac3",   "-b:1", "128000",  "-ac:1",
                                            "1",     "-map", "0:a:0", "-c:2", "copy",    output}));
  ASSERT_EQ(job.runffmpeg(args), 0) << job.toolOutput;

  std::string probe =
      captureOutput({"ffprobe", "-v", "error", "-show_entries",
                     "stream=codec_name,channels,width,height", "-of", "csv=p=0", output});
  // One line for each output stream, in the order of the -map options; the last is still aac
  // because it was copied.
  EXPECT_EQ(probe, "mpeg4,160,120\nac3,1\naac,1\n");
}

}  // namespace
}  // namespace vexa::test
