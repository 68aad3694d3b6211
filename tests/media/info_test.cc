/*
 * Pins down how descriptions hold their values: a property is a type tag paired with text, which
 * setters write and getters turn back into a value. The tests therefore look at both the stored
 * text and the value read, which can differ, as when rotation swaps the display size. Reading has
 * an effect of its own, since asking for an absent name adds it, and that shows in a later dump.
 */
#include "media/info.h"

#include <gtest/gtest.h>

#include <string>

#include "support/comma_locale.h"

namespace vexa {
namespace {

// Doubles are written with six significant digits, so 7451.123 loses its last digit for good and a
// million becomes 1e+06. An int is tagged as a string, while a long has its own tag.
TEST(InfoFormats, TypedSettersWriteTheirTextForms) {
  struct Case {
    const char* name;
    void (*set)(VXInfo&);
    std::string text;
    int tag;
  } cases[] = {
      {"double of 25", [](VXInfo& i) { i.setProperty("v", 25.0); }, "25", INFO_DOUBLE},
      {"double 23.976", [](VXInfo& i) { i.setProperty("v", 23.976); }, "23.976", INFO_DOUBLE},
      {"double six digits", [](VXInfo& i) { i.setProperty("v", 5025.371); }, "5025.37",
       INFO_DOUBLE},
      {"double 7451.123", [](VXInfo& i) { i.setProperty("v", 7451.123); }, "7451.12", INFO_DOUBLE},
      {"double million", [](VXInfo& i) { i.setProperty("v", 1e6); }, "1e+06", INFO_DOUBLE},
      {"int negative", [](VXInfo& i) { i.setProperty("v", -3); }, "-3", INFO_STRING},
      {"long", [](VXInfo& i) { i.setProperty("v", 3221225472LL); }, "3221225472", INFO_LONG},
      {"bool true", [](VXInfo& i) { i.setProperty("v", true); }, "1", INFO_BOOL},
      {"bool false", [](VXInfo& i) { i.setProperty("v", false); }, "0", INFO_BOOL},
      {"date", [](VXInfo& i) { i.setProperty("v", VXDate{-42}); }, "-42", INFO_DATE},
      {"text", [](VXInfo& i) { i.setProperty("v", "abc"); }, "abc", INFO_STRING},
  };
  for (const Case& c : cases) {
    VXInfo info;
    c.set(info);
    EXPECT_EQ(info.properties["v"].second, c.text) << c.name;
    EXPECT_EQ(info.properties["v"].first, c.tag) << c.name;
  }
}

TEST(InfoGetters, ReadLeadingNumbersAndRecordAbsentNames) {
  VXVideoInfo video;
  video.setProperty("fps", "23.976");
  EXPECT_EQ(video.getIntValue("fps"), 23);
  EXPECT_DOUBLE_EQ(video.getFPS(), 23.976);
  EXPECT_EQ(video.getIntValue("width"), 0);
  EXPECT_FALSE(video.getInterlaced());
  EXPECT_EQ(video.getCodec(), "");
  // Only fps was set; the other three lines come from the getters above, which recorded those
  // names with empty text. The order is alphabetical, not that of the calls.
  EXPECT_EQ(video.dump(), "codec = \nfps = 23.976\ninterlaced = \nwidth = \n");
  EXPECT_EQ(video.properties["width"].first, INFO_NONE);
}

TEST(InfoLanguage, IsLowerCasedAndMapped) {
  VXAudioInfo audio;
  audio.setLanguage("English");
  EXPECT_EQ(audio.getLanguage(), "eng");
  audio.setLanguage("GER");
  EXPECT_EQ(audio.getLanguage(), "deu");
  audio.setLanguage("Klingon");
  EXPECT_EQ(audio.getLanguage(), "klingon");
}

TEST(VideoInfo, DisplayDimensionsFollowRotation) {
  struct Case {
    const char* name;
    double rotation;
    int width, height;
  } cases[] = {{"90", 90, 1080, 1920},
               {"270", 270, 1080, 1920},
               {"180", 180, 1920, 1080},
               {"89", 89, 1920, 1080}};
  // Of these angles only 90 and 270 swap the sides. The swap happens on reading, so the stored
  // width stays 1920 and setting the rotation first does no harm.
  for (const Case& c : cases) {
    VXVideoInfo video;
    video.setRotation(c.rotation);
    video.setWidth(1920);
    video.setHeight(1080);
    EXPECT_EQ(video.getWidth(), c.width) << c.name;
    EXPECT_EQ(video.getHeight(), c.height) << c.name;
    EXPECT_EQ(video.properties["width"].second, "1920") << c.name << ": coded width kept";
  }
}

// The missing rate is 250 frames / 10 seconds = 25. Without a duration it stays 0 instead of
// dividing by zero.
TEST(VideoInfo, UpdateFpsOnlyFillsAMissingRate) {
  VXVideoInfo unset;
  unset.setFrameCount(250);
  unset.setDuration(10.0);
  unset.updateFPS();
  EXPECT_DOUBLE_EQ(unset.getFPS(), 25.0);

  VXVideoInfo known;
  known.setFPS(29.97);
  known.setFrameCount(250);
  known.setDuration(10.0);
  known.updateFPS();
  EXPECT_DOUBLE_EQ(known.getFPS(), 29.97);

  VXVideoInfo noDuration;
  noDuration.setFrameCount(250);
  noDuration.updateFPS();
  EXPECT_DOUBLE_EQ(noDuration.getFPS(), 0.0);
}

TEST(MediaInfoDump, ListsGeneralThenStreamsByKind) {
  VXMediaInfo info;
  info.setDuration(2.5);
  VXAudioInfo* audio = info.add_audio();
  audio->setStreamNumber(1);
  audio->setCodec("aac");
  audio->setChannels(2);
  VXVideoInfo* video = info.add_video();
  video->setStreamNumber(0);
  info.add_subtitle()->setStreamNumber(2);
  info.meta.setTitle("not dumped");
  // Audio was added first but is printed after video, and the number behind # is the stream
  // number, not the position in a list. Tags are left out.
  EXPECT_EQ(info.dump(),
            "Media Info\nduration = 2.5\n"
            "\nVideo Info #0\nstreamno = 0\n"
            "\nAudio Info #1\nchannels = 2\ncodec = aac\nstreamno = 1\n"
            "\nSubtitle Info #2\nstreamno = 2\n");
}

TEST(MediaInfoDump, EmptyDescription) {
  VXMediaInfo info;
  EXPECT_EQ(info.dump(), "Media Info\n");
}

TEST(InfoFormats, DoublesKeepTheirPointUnderAHostLocale) {
  VXVideoInfo video;
  {
    // The locale guard lives only for this block, so the rate is written under it and read back
    // outside. Written as 23,976 it would be read as 23.
    test::CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no comma locale";
    video.setFPS(23.976);
  }
  EXPECT_EQ(video.getStringValue("fps"), "23.976");
  EXPECT_DOUBLE_EQ(video.getFPS(), 23.976);
}

}  // namespace
}  // namespace vexa
