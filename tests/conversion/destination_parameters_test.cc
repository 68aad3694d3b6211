// Destination parameters (knobs): the host's value counts for destinations
// that list the parameter, templates map it per codec, max-size bounds the
// picture and a --set size of another shape becomes a box.
#include <gtest/gtest.h>

#include "conversion_test_support.h"

namespace vexa::test {
namespace {

// Each test puts a host value or an override into a shared context, then asks one job for a
// filled-in placeholder, a picture size or the cause of a conversion. The job holds the addresses
// of the context and of the definition parsed from this text, so a later change to the context
// reaches the next call without a new job. The destination knobs lists all four parameters and
// plain lists none, which lets the same host value be checked with and without effect.
constexpr const char* kDefinition = R"(
destinations {
  knobs { params = "quality max-size audio-bitrate audio-channels" }
  plain { name = "no knobs" }
}
containers { mp4 (mp4) { reader = mediainfo } }
rules {
  destinations (knobs) { container { container_type = * } ==> { container_type = mp4 } }
}
parameters {
  quality { default = medium, values = "low medium high" }
  max-size { form = box }
  audio-bitrate { values = "64k 128k" }
  audio-channels { default = stereo, values = "stereo keep" }
}
codecs {
  h264 (AVC) { default { vcodec = libx264, quality-medium = 22, quality-high = 19 } }
  vp9 (VP9) { default { vcodec = libvpx-vp9 } }
}
)";

class DestinationParametersTest : public ::testing::Test {
 protected:
  // The job already exists when this runs, since it is a member, and points at a definition that
  // is still empty. A failed parse is fatal here, so the test body does not run on half a
  // definition.
  void SetUp() override { ASSERT_TRUE(definition.parseText(kDefinition)) << definition.errorText; }
  // Hands back the same job each time, with its destination switched. The destination stays until
  // the next call, so a test that then uses job directly still works on the last one chosen.
  VXConversion& jobFor(const std::string& destination) {
    job.destination = destination;
    return job;
  }
  // Declared before the job, which takes the addresses of both the definition and the context:
  // they are built first and destroyed last.
  VXDefinition definition;
  VXMapContext context;
  VXConversion job{makeMedia("/in.mp4", "mp4"), &context, &definition};
  VXVideoInfo video;
  VXAudioInfo audio;
};

TEST_F(DestinationParametersTest, PlaceholdersTakeTheValueMappedByTheCodec) {
  struct Case {
    const char* name;
    const char* destination;
    const char* host;  // the host's quality, "" for none
    const char* codec;
    const char* expected;
  } cases[] = {
      {"host value mapped", "knobs", "high", "h264", "19"},
      {"default mapped", "knobs", "", "h264", "22"},
      {"value of a codec without a map", "knobs", "low", "vp9", "low"},
      {"destination without the knob keeps the default", "plain", "high", "h264", "22"},
  };
  for (const Case& c : cases) {
    // The context outlives a row, so the null has to overwrite the previous row's value. With
    // "high" gone, the default medium applies and h264 maps it to 22.
    context.setParameter("quality", *c.host ? str(c.host) : nullptr);
    std::string out;
    EXPECT_TRUE(jobFor(c.destination)
                    .replace_parameter_arg("$quality", definition.match_codec(c.codec).get(), out))
        << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
  // Filled beforehand, so that a call that returns false but still writes its result is noticed.
  std::string untouched = "x";
  EXPECT_FALSE(jobFor("knobs").replace_parameter_arg("$size", nullptr, untouched));
  EXPECT_EQ(untouched, "x") << "not a parameter: left to the stream's placeholders";
}

TEST_F(DestinationParametersTest, MaxSizeKeepsTheShapeAndNeverEnlarges) {
  struct Case {
    const char* name;
    int w, h;
    VXAttributePtr limit;  // target "size"
    // A lone number bounds the shorter side only: 720 turns 1080x1920 into 720x1280, and 360 lets
    // 1920x804 stay 860 wide. For 277 the width follows from the box as given, 1000 * 277 / 560 =
    // 494.6, hence 494, while the height drops to 276.
    const char* box;       // host max-size
    const char* destination;
    bool changes;
    int expectW, expectH;
  } cases[] = {
      {"16:9 into 720p", 1920, 1080, nullptr, "1280x720", "knobs", true, 1280, 720},
      {"4:3 by height", 1440, 1080, nullptr, "720", "knobs", true, 960, 720},
      {"portrait by height", 1080, 1920, nullptr, "720", "knobs", true, 720, 1280},
      {"box turned either way", 1920, 1080, nullptr, "720x1280", "knobs", true, 1280, 720},
      {"smaller source not enlarged", 640, 360, nullptr, "1280x720", "knobs", false, 640, 360},
      {"tighter than the limit", 1920, 1080, fn("limit", "1920", "1080"), "640x360", "knobs", true,
       640, 360},
      {"limit tighter than the box", 1920, 1080, fn("limit", "1280", "720"), "3840x2160", "knobs",
       true, 1280, 720},
      {"odd box: sides even, inside it", 1000, 560, nullptr, "277", "knobs", true, 494, 276},
      {"2.39:1 by height", 1920, 804, nullptr, "360", "knobs", true, 860, 360},
      {"unreadable box ignored", 1920, 1080, nullptr, "big", "knobs", false, 1920, 1080},
      {"destination without the knob", 1920, 1080, nullptr, "640x360", "plain", false, 1920, 1080},
  };
  for (const Case& c : cases) {
    video.setWidth(c.w);
    video.setHeight(c.h);
    context.setParameter("max-size", str(c.box));
    VXAttributeMap target;
    if (c.limit) target.set("size", c.limit);
    int w = 0, h = 0;
    // Where no change is expected, the source's own size must still be written over the zeros.
    EXPECT_EQ(jobFor(c.destination).recalculateSize(video, target, &w, &h), c.changes) << c.name;
    EXPECT_EQ(w, c.expectW) << c.name;
    EXPECT_EQ(h, c.expectH) << c.name;
  }
}

// The smaller of the two ratios decides: for 1920x1080 in 640x480 they are 0.33 and 0.44, which
// gives 640x360. 1281x719 has a ratio of 1.782 against 1.778, near enough to be taken literally,
// odd sides included.
TEST_F(DestinationParametersTest, SizeOverrideOfAnotherShapeBecomesABox) {
  struct Case {
    int w, h;
    const char* size;
    int expectW, expectH;
  } cases[] = {
      {1920, 1080, "640x480", 640, 360},    // would squeeze 16:9 into 4:3
      {1440, 1080, "1280x720", 960, 720},   // would widen 4:3
      {1920, 1080, "1281x719", 1281, 719},  // the same shape: exactly as given
      {1920, 1080, "3840x1080", 1920, 1080},
  };
  for (const Case& c : cases) {
    video.setWidth(c.w);
    video.setHeight(c.h);
    context.setOverride("size", str(c.size));
    int w = 0, h = 0;
    // True even in the last row, where the result equals the source size.
    EXPECT_TRUE(jobFor("knobs").recalculateSize(video, VXAttributeMap(), &w, &h)) << c.size;
    EXPECT_EQ(w, c.expectW) << c.size;
    EXPECT_EQ(h, c.expectH) << c.size;
  }
}

TEST_F(DestinationParametersTest, AudioBitrateAndChannels) {
  audio.setChannels(6);
  audio.setBitRate(448000);
  VXAttributeMap target = attrs({{"bits", num(160000)}});
  EXPECT_EQ(jobFor("knobs").replace_audio_arg("$bits", audio, target), "160000");
  const VXCodec aac("aac", {"AAC"});
  EXPECT_EQ(job.conversionCause(audio, attrs({}), aac, ""), "");
  // Stays set for the rest of the test; from here only the channel count and the destination
  // decide whether it takes effect.
  context.setParameter("audio-bitrate", str("128k"));
  EXPECT_EQ(job.replace_audio_arg("$bits", audio, target), "160000")
      << "a surround stream keeps the destination's rate";
  EXPECT_EQ(job.conversionCause(audio, attrs({}), aac, ""), "") << "and a copy stays a copy";
  audio.setChannels(2);
  EXPECT_EQ(job.replace_audio_arg("$bits", audio, target), "128000") << "wins over the target";
  EXPECT_EQ(job.conversionCause(audio, attrs({}), aac, ""), "audio-bitrate 128k asked for")
      << "a fitting stream is re-encoded";
  EXPECT_EQ(jobFor("plain").replace_audio_arg("$bits", audio, target), "160000");
  audio.setChannels(6);

  // The destination must be switched back, as plain was the last one set. The default, stereo,
  // brings six channels down to 2.
  EXPECT_EQ(jobFor("knobs").replace_audio_arg("$channels(1,2)", audio, target), "2");
  context.setParameter("audio-channels", str("keep"));
  EXPECT_EQ(job.replace_audio_arg("$channels(1,2)", audio, target), "6");
  audio.setChannels(1);
  EXPECT_EQ(job.replace_audio_arg("$channels(1,2)", audio, target), "1");
}

}  // namespace
}  // namespace vexa::test
