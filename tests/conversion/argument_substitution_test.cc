/*
 * Checks how tokens such as $size, $fps or $bits turn into the text handed to the encoder. The
 * value may come from the source stream, from the rule's target or from an override in the
 * context, and the tests pin which one wins and how it is then rounded, clamped or limited. The
 * recalculate methods answer whether the target changes the stream, and for size and frame rate
 * they are checked side by side with the text. The fixture's job keeps pointers to the context and
 * definition, so an override set in a test stays in force until it is replaced or cleared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "conversion_test_support.h"

namespace vexa::test {
namespace {

// A job over an empty definition: substitution reads only the stream, the
// target and the context.
class SubstitutionTest : public ::testing::Test {
 protected:
  // Definition and context come before job, which is built with their addresses and must be
  // destroyed before them.
  VXDefinition definition;
  VXMapContext context;
  VXConversion job{makeMedia("/in.mp4", "mp4"), &context, &definition};
  VXVideoInfo video;
  VXAudioInfo audio;

  void setVideo(int w, int h, double fps = 25.0) {
    video.setWidth(w);
    video.setHeight(h);
    video.setFPS(fps);
  }
};

// The limit keeps the shape of the picture and turns with it: 1080x1920 under 1280x720 becomes
// 720x1280. Scaled widths end on even numbers: 1920x1088 brought to 720 rows would be 1270.6 wide
// and is expected as 1272, and brought to 1080 rows 1905.9 becomes 1906.
TEST_F(SubstitutionTest, SizeTable) {
  struct Case {
    const char* name;
    int w, h;
    VXAttributePtr limit;  // target "size", may be null
    // Tells whether the limit shrinks the picture, not whether the numbers differ. 853x480 becomes
    // 854x480 and 1088 rows become 1080 with this still false, so such trimming alone is no reason
    // to re-encode.
    bool changes;
    int expectW, expectH;
  } cases[] = {
      {"hd to 720p", 1920, 1080, fn("limit", "1280", "720"), true, 1280, 720},
      {"1088 rows, short side over", 1920, 1088, fn("limit", "1280", "720"), true, 1272, 720},
      {"4:3 hd", 1440, 1080, fn("limit", "1280", "720"), true, 960, 720},
      {"portrait", 1080, 1920, fn("limit", "1280", "720"), true, 720, 1280},
      {"fits", 720, 576, fn("limit", "1280", "720"), false, 720, 576},
      {"no limit, 1088 rows", 1920, 1088, nullptr, false, 1920, 1080},
      {"no limit, odd width", 853, 480, nullptr, false, 854, 480},
      {"plain number is no limit", 1920, 1080, num(640), false, 1920, 1080},
      {"1088 under 1080p limit", 1920, 1088, fn("limit", "1920", "1080"), true, 1906, 1080},
      {"one argument limits both", 1000, 1000, fn("limit", "640"), true, 640, 640},
  };
  for (const Case& c : cases) {
    setVideo(c.w, c.h);
    VXAttributeMap target;
    if (c.limit) target.set("size", c.limit);
    // Both start at 0, which shows that the size is written even when the call returns false.
    int w = 0, h = 0;
    EXPECT_EQ(job.recalculateSize(video, target, &w, &h), c.changes) << c.name;
    EXPECT_EQ(w, c.expectW) << c.name;
    EXPECT_EQ(h, c.expectH) << c.name;
    EXPECT_EQ(job.recalculateSize(video, target), c.changes) << c.name << " (pure predicate)";
    // The text has to carry the same size in both cases, so an unlimited 853x480 still gives
    // 854x480.
    EXPECT_EQ(job.replace_video_arg("$size", video, target),
              std::to_string(c.expectW) + "x" + std::to_string(c.expectH))
        << c.name;
  }
}

TEST_F(SubstitutionTest, SizeOverrideWinsUnlessUnreadable) {
  setVideo(1920, 1080);
  VXAttributeMap target = attrs({{"size", fn("limit", "640", "360")}});
  // Larger than the 640x360 limit and odd in both directions, so neither the limit nor the
  // rounding may have touched it.
  context.setOverride("size", str("1281x719"));
  int w = 0, h = 0;
  EXPECT_TRUE(job.recalculateSize(video, target, &w, &h));
  EXPECT_EQ(w, 1281);  // exactly as given, odd values included
  EXPECT_EQ(h, 719);
  context.setOverride("size", str("large"));
  EXPECT_TRUE(job.recalculateSize(video, target, &w, &h));
  EXPECT_EQ(w, 640) << "unreadable override falls back to the limit";
  EXPECT_EQ(h, 360);
}

// A limit never raises a rate; a kept rate is passed exactly (NTSC rates as
// rationals); a rate above the limit is divided down to a standard rate
// when a whole divisor gets there, else lowered to the highest standard rate
// within the limit.
TEST_F(SubstitutionTest, FrameRateUnderLimit) {
  // Worked rows under a limit of 30: 50 / 2 gives 25, 59.94 / 2 gives 30000/1001, and 120 needs
  // the divisor 4, since 120 / 3 is still 40. For 35, half would be 17.5, which is no standard
  // rate, so it drops to 30, or to 20 under a limit of 20. A function other than limit, such as
  // max, leaves 50 alone.
  struct Case {
    double source;
    VXAttributePtr fps;  // target "fps"
    bool changes;
    const char* expect;
  } cases[] = {
      {23.976, fn("limit", "30"), false, "24000/1001"},
      {23.98, fn("limit", "30"), false, "24000/1001"},  // ffmpeg's rounding
      {29.97, fn("limit", "30"), false, "30000/1001"},
      {15, fn("limit", "30"), false, "15"},
      {25, fn("limit", "30"), false, "25"},
      {30, fn("limit", "30"), false, "30"},
      {12.5, fn("limit", "30"), false, "25/2"},
      {50, fn("limit", "30"), true, "25"},
      {59.94, fn("limit", "30"), true, "30000/1001"},
      {60, fn("limit", "30"), true, "30"},
      {48, fn("limit", "30"), true, "24"},
      {120, fn("limit", "30"), true, "30"},
      {35, fn("limit", "30"), true, "30"},
      {35, fn("limit", "20"), true, "20"},
      {47.952, nullptr, false, "48000/1001"},
      {120, nullptr, false, "120"},
      {50, fn("max", "30"), false, "50"},
  };
  for (const Case& c : cases) {
    setVideo(640, 480, c.source);
    VXAttributeMap target;
    // A null entry leaves the target without fps, and the source rate is then passed on whatever
    // its height.
    if (c.fps) target.set("fps", c.fps);
    EXPECT_EQ(job.recalculateFPS(video, target), c.changes) << c.source;
    EXPECT_EQ(job.replace_video_arg("$fps", video, target), c.expect) << c.source;
  }
}

// An override replaces the source rate but not the limit: 60 against a limit of 30 is halved to
// 30. Without a limit, 23.976 is taken as asked and written as its exact rational.
TEST_F(SubstitutionTest, FrameRateOverrideIsBoundByTheLimit) {
  setVideo(640, 480, 50);
  context.setOverride("fps", str("23.976"));
  EXPECT_TRUE(job.recalculateFPS(video, {}));
  EXPECT_EQ(job.replace_video_arg("$fps", video, {}), "24000/1001");
  context.setOverride("fps", str("60"));
  VXAttributeMap limit = attrs({{"fps", fn("limit", "30")}});
  EXPECT_TRUE(job.recalculateFPS(video, limit));
  EXPECT_EQ(job.replace_video_arg("$fps", video, limit), "30");
  // With no usable override and no limit the source's 50 stands, hence no change.
  context.setOverride("fps", str("fast"));
  EXPECT_FALSE(job.recalculateFPS(video, {})) << "an unreadable override is ignored";
}

// Pad and crop take their numbers from the limited size, 1280x720, not from the 1920x1080 source.
// An unknown name gives empty text instead of leaving the token in the argument.
TEST_F(SubstitutionTest, VideoFiltersAndOtherNames) {
  setVideo(1920, 1080);
  VXAttributeMap target = attrs({{"size", fn("limit", "1280", "720")}});
  EXPECT_EQ(job.replace_video_arg("$pad", video, target), "pad=1280:720");
  EXPECT_EQ(job.replace_video_arg("$aspect", video, target), "16:9");
  EXPECT_EQ(job.replace_video_arg("$crop", video, target), "crop=1280:720");
  EXPECT_EQ(job.replace_video_arg("$unknown", video, target), "");
  // Crop and pad overrides are whole filter texts, passed on unchanged with their own prefix.
  context.setOverride("crop", str("crop=100:100:0:0"));
  context.setOverride("pad", str("pad=2000:1200"));
  context.setOverride("aspect", str("4:3"));
  EXPECT_EQ(job.replace_video_arg("$crop", video, target), "crop=100:100:0:0");
  EXPECT_EQ(job.replace_video_arg("$pad", video, target), "pad=2000:1200");
  EXPECT_EQ(job.replace_video_arg("$aspect", video, target), "4:3");
  // The crop override is still set in the context here; the flag alone brings back the computed
  // value.
  job.bIntermediate = true;
  EXPECT_EQ(job.replace_video_arg("$crop", video, target), "crop=1280:720")
      << "the intermediate movie ignores the crop override";
}

// A stream's bit rate is first guessed into bits per second, then moved to a step of the table.
// 128 reads as kbit/s and gives 128000, 24000 reads as bytes and gives 24000 * 8 = 192000, and
// 96000 goes up to 128000. 400000 comes down to 256000, yet exactly 320000 is kept, and 0 ends at
// 32000.
TEST_F(SubstitutionTest, AudioTable) {
  struct Case {
    const char* name;
    // One number in parentheses stands in for a zero value; two numbers are a lower and an upper
    // bound. The bounds act last: 320000 passes the table unchanged and is then cut to 160000.
    const char* token;
    int channels;
    // Sample rates go up to the next of 44100, 48000 and 96000, with 96000 as the ceiling: 32000
    // gives 48000 and 192000 gives 96000. An unknown rate gives 48000 unless the token names its
    // own.
    long long bitrate, samplerate;
    VXAttributeMap target;
    const char* expect;
  } cases[] = {
      {"limit 2 on 5.1", "$channels", 6, 0, 0, attrs({{"channels", fn("limit", "2")}}), "2"},
      {"limit 2 on stereo", "$channels", 2, 0, 0, attrs({{"channels", fn("limit", "2")}}), "2"},
      {"limit 2 on mono", "$channels", 1, 0, 0, attrs({{"channels", fn("limit", "2")}}), "1"},
      {"target mono", "$channels", 6, 0, 0, attrs({{"channels", num(1)}}), "1"},
      {"clamped channels", "$channels(1,2)", 6, 0, 0, {}, "2"},
      {"channels zero rule", "$channels(2)", 0, 0, 0, {}, "2"},
      {"channels zero, no text", "$channels", 0, 0, 0, {}, "0"},
      {"kbit/s guess", "$bits", 2, 128, 0, {}, "128000"},
      {"rounded up", "$bits", 2, 96000, 0, {}, "128000"},
      {"bytes per second guess", "$bits", 2, 24000, 0, {}, "192000"},
      {"above 256k", "$bits", 2, 400000, 0, {}, "256000"},
      {"320k kept", "$bits", 2, 320000, 0, {}, "320000"},
      {"no bit rate", "$bits", 2, 0, 0, {}, "32000"},
      {"bits clamped after table", "$bits(64000,160000)", 2, 320000, 0, {}, "160000"},
      {"target bits win", "$bits", 2, 320000, 0, attrs({{"bits", num(64000)}}), "64000"},
      {"bits zero rule", "$bits(96000)", 2, 0, 0, {}, "96000"},
      {"22050 doubled", "$samplerate", 2, 0, 22050, {}, "44100"},
      {"32000 to 48000", "$samplerate", 2, 0, 32000, {}, "48000"},
      {"44100 kept", "$samplerate", 2, 0, 44100, {}, "44100"},
      {"88200 up", "$samplerate", 2, 0, 88200, {}, "96000"},
      {"192000 ceiling", "$samplerate", 2, 0, 192000, {}, "96000"},
      {"no rate", "$samplerate", 2, 0, 0, {}, "48000"},
      {"rate zero rule", "$samplerate(44100)", 2, 0, 0, {}, "44100"},
      {"target rate", "$samplerate", 2, 0, 48000, attrs({{"samplerate", num(44100)}}), "44100"},
      {"other name", "$volume", 2, 0, 0, {}, ""},
  };
  for (const Case& c : cases) {
    VXAudioInfo a;
    a.setChannels(c.channels);
    a.setBitRate(c.bitrate);
    a.setSampleRate(c.samplerate);
    EXPECT_EQ(job.replace_audio_arg(c.token, a, c.target), c.expect) << c.name;
  }
}

// The order is target, then override, then stream. Six channels become 1 through the override, but
// a target of 2 beats that same override. Text and number overrides are both accepted.
TEST_F(SubstitutionTest, AudioOverridesBelowTargets) {
  audio.setChannels(6);
  audio.setBitRate(320000);
  audio.setSampleRate(48000);
  context.setOverride("channels", num(1));
  context.setOverride("bits", str("64000"));
  context.setOverride("samplerate", num(44100));
  EXPECT_EQ(job.replace_audio_arg("$channels", audio, {}), "1");
  EXPECT_EQ(job.replace_audio_arg("$bits", audio, {}), "64000");
  EXPECT_EQ(job.replace_audio_arg("$samplerate", audio, {}), "44100");
  EXPECT_EQ(job.replace_audio_arg("$channels", audio, attrs({{"channels", num(2)}})), "2");
}

// Overrides come from hosts: numbers no int holds end at the nearest end
// of its range, NaN reads as none.
TEST_F(SubstitutionTest, AudioOverridesPastTheIntRangeSaturate) {
  // The saturated number still goes through the usual tables, so only channels show the bare end
  // of the int range; bits end at 256000 or 32000, and the sample rate at 96000. NaN does not fall
  // back to the stream's 2 channels: it counts as zero, which the zero rule in $channels(2) then
  // replaces.
  struct Case {
    const char* name;
    const char* token;
    double value;
    const char* expect;
  } cases[] = {
      {"channels", "$channels", 1e300, "2147483647"},
      {"channels", "$channels", -1e300, "-2147483648"},
      {"channels", "$channels", NAN, "0"},
      {"channels", "$channels(2)", NAN, "2"},
      {"bits", "$bits", 1e300, "256000"},
      {"bits", "$bits", -INFINITY, "32000"},
      {"samplerate", "$samplerate", 1e300, "96000"},
      {"samplerate", "$samplerate", INFINITY, "96000"},
  };
  audio.setChannels(2);
  for (const Case& c : cases) {
    // Clears the previous row's override, so that a row runs with its own alone.
    context.overrides.clear();
    context.setOverride(c.name, num(c.value));
    EXPECT_EQ(job.replace_audio_arg(c.token, audio, {}), c.expect) << c.token << "=" << c.value;
  }
}

// The out value is written on both results: 2 when the limit bites, the source's 6 when there is
// none.
TEST_F(SubstitutionTest, ChannelLimit) {
  audio.setChannels(6);
  double channels = 0;
  EXPECT_TRUE(job.recalculateChannels(audio, attrs({{"channels", fn("limit", "2")}}), &channels));
  EXPECT_EQ(channels, 2);
  EXPECT_FALSE(job.recalculateChannels(audio, attrs({{"channels", num(2)}}), &channels))
      << "a plain number is no limit";
  EXPECT_EQ(channels, 6);
  context.setOverride("channels", num(1));
  EXPECT_FALSE(job.recalculateChannels(audio, {})) << "overrides play no part";
}

// With two numbers the value is the text of the second, while both bounds are filled; with one,
// the bounds are 0. Bounds read the leading number only, so " 8x" gives 8, and their order is not
// checked: lower 8 with upper -5 comes back as it is.
TEST(ParseParameterTest, Forms) {
  struct Case {
    const char* token;
    const char* name;
    const char* value;
    double lower, upper;
  } cases[] = {
      {"$size", "size", "", 0, 0},
      {"$samplerate(44100)", "samplerate", "44100", 0, 0},
      {"$bits(64000,160000)", "bits", "160000", 64000, 160000},
      {"$bits( 8x,-5)", "bits", "-5", 8, -5},
      {"$x()", "x", "", 0, 0},
  };
  for (const Case& c : cases) {
    std::string name, value;
    // Starting at -1 proves that the parser itself writes the 0 for absent bounds.
    double lower = -1, upper = -1;
    VXConversion::parse_parameter(c.token, name, value, &lower, &upper);
    EXPECT_EQ(name, c.name) << c.token;
    EXPECT_EQ(value, c.value) << c.token;
    EXPECT_EQ(lower, c.lower) << c.token;
    EXPECT_EQ(upper, c.upper) << c.token;
  }
}

}  // namespace
}  // namespace vexa::test
