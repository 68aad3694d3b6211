// Queries and edits on jobs with extra files, the parameter context over
// the preference store, the destination catalogue, thumbnails and a
// missing definition.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <cmath>

#include "conversion/conversion.h"
#include "facade/definition_loader.h"
#include "facade/my_context.h"
#include "facade_fixture.h"
#include "support/clip_maker.h"
#include "support/temp_dir.h"
#include "task/tool_lookup.h"
#include "vexa/alert.h"
#include "vexa/diagnostics.h"
#include "vexa/preferences.h"

namespace vexa::test {
namespace {

class FacadeQueriesTest : public FacadeTest {};

TEST_F(FacadeQueriesTest, QueriesOnAJobWithAnExtraFile) {
  facade->blockingRead(makeMp4H264Aac(dir.path()));
  facade->addExtraFile(makeMkvTwoAudioAndSubtitle(dir.path()));
  // The read and the added file each report one delegate call. Waiting for both means the queries
  // below see two files in the job.
  ASSERT_TRUE(delegate->waitForCalls(2));
  // A stream is addressed by one number: the file's index in the bits from 16 up, the stream's
  // index below. So extra | 1 is 65537, stream 1 of file 1, while a plain 0 or 1 means the main
  // file. audioStreamCount() takes the bare file index instead.
  const int extra = 1 << 16;
  EXPECT_EQ(facade->audioStreamCount(1), 2);
  EXPECT_EQ(facade->audioStreamCount(5), 0);
  // File 3 where only 0 and 1 exist. The video query answers a fixed word and the audio query
  // answers no value, so callers must test for them differently.
  EXPECT_EQ(facade->videoCodec(3 << 16), "Unknown") << "file index past the list";
  EXPECT_EQ(facade->audioCodec(3 << 16), std::nullopt);
  EXPECT_EQ(facade->videoCodec(0), "AVC");
  EXPECT_EQ(facade->videoWidth(0), 320);
  EXPECT_EQ(facade->audioChannels(0), 1);
  // Both sides ask for stream 1, of file 1 and of file 0. Equal answers would mean that the file
  // index in the high bits was dropped.
  EXPECT_NE(facade->audioCodecInfo(extra | 1), facade->audioCodecInfo(1)) << "the extra file's";
  EXPECT_EQ(facade->audioCodec(extra | 9), std::nullopt) << "stream index past the list";

  // French has two three-letter codes in ISO 639-2. Either may be given, but the job answers with
  // "fra", so a language read back need not equal the text that was set.
  facade->setAudioLanguage("fre", extra | 1);
  EXPECT_EQ(facade->audioLanguage(extra | 1), std::optional<std::string>("fra"));
  facade->setSubtitleTitle("Words", extra);
  EXPECT_EQ(facade->subtitleTitle(extra), std::optional<std::string>("Words"));
  EXPECT_EQ(facade->shortMovieHTML(), facade->longMovieHTML());
  // rfind() with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(facade->shortMovieHTML().rfind("<h1>clip.mp4</h1><pre>", 0), 0u);
}

TEST_F(FacadeQueriesTest, MetadataAndSkipSets) {
  facade->setSkipAudio(1, true);
  facade->setSkipAudio(1, true);
  facade->setSkipAudio(1, false);
  EXPECT_FALSE(facade->getSkipAudio(1)) << "works without a job, a set not a count";
  EXPECT_EQ(facade->getTitle(), std::nullopt);
  facade->blockingRead(makeMp4H264Aac(dir.path()));
  facade->setTitle("A title");
  // No value means leave the title as it is; it does not clear it. An empty string, as for the
  // artist below, is what makes a field read back as none.
  facade->setTitle(std::nullopt);
  EXPECT_EQ(facade->getTitle(), std::optional<std::string>("A title"));
  facade->setMeta("artist", "");
  EXPECT_EQ(facade->getArtist(), std::nullopt) << "empty answers none";
  // The named setter and getMeta() reach the same entry, under the key "track".
  facade->setTrack("7");
  EXPECT_EQ(facade->getMeta("track"), std::optional<std::string>("7"));
}

TEST_F(FacadeQueriesTest, AudioOnlyFiles) {
  struct Case {
    const char* name;
    std::string path;
    bool audioOnly;
  };
  std::vector<Case> cases = {
      {"song with cover", makeMp3WithCover(dir.path()), true},
      {"wav", makeWav(dir.path()), true},
      {"video", makeMp4H264Aac(dir.path()), false},
  };
  for (const Case& c : cases) {
    auto f = ConverterInterface::create(delegate);
    f->blockingRead(c.path);
    EXPECT_EQ(f->isAudioOnlyFile(), c.audioOnly) << c.name;
  }
}

TEST_F(FacadeQueriesTest, ParametersComeFromThePreferenceStore) {
  ASSERT_TRUE(setPreference("deinterlace", 0.1));
  ASSERT_TRUE(setPreference("label", "text"));
  ASSERT_TRUE(setPreference("flag", true));
  // Prepared now but not used until the preference file is switched below. It gives "flag" the
  // opposite value and adds a list.
  writeFile(dir.file("other.json"), "{\"list\": [1, 2], \"flag\": false}");
  MyContext context;
  VXAttributePtr number = context.getParameterValue("deinterlace");
  ASSERT_TRUE(number);
  EXPECT_EQ(number->type, ATTR_NUMBER);
  // The number passes through a float on its way. 0.1f widened to double is about 0.1000000015, so
  // comparing with plain 0.1 would fail.
  EXPECT_EQ(number->numberValue(), static_cast<double>(0.1f));
  EXPECT_EQ(context.getParameterValue("label")->stringValue(), "text");
  EXPECT_EQ(context.getParameterValue("flag")->numberValue(), 1.0);
  EXPECT_EQ(context.getParameterValue("absent"), nullptr);
  EXPECT_NE(logText().find("ConverterInterface:: getParamterValue: deinterlace"),
            std::string::npos);
  // The same context object is kept across the switch, so a value cached inside it would show up
  // here. A list has no attribute form and answers null, as an absent key does, whereas false is a
  // real attribute with the number 0.
  setPreferencesFile(dir.file("other.json"));  // read again on every call
  EXPECT_EQ(context.getParameterValue("list"), nullptr);
  EXPECT_EQ(context.getParameterValue("flag")->numberValue(), 0.0);
}

TEST_F(FacadeQueriesTest, OverridesSurviveAReadAndClear) {
  MyContext context;
  // Setting a null value stores nothing, so hasOverrideValue() does not report a key without a
  // value.
  context.setOverrideValue("never", nullptr);
  EXPECT_FALSE(context.hasOverrideValue("never"));
  context.setOverrideValue("channels", std::make_shared<VXAttributeString>("2"));
  EXPECT_EQ(context.getOverrideValue("channels")->stringValue(), "2");
  context.clearOverrides();
  EXPECT_FALSE(context.hasOverrideValue("channels"));

  // Through the facade: a number becomes its short text.
  std::string clip = makeMp4H264Aac(dir.path());
  // Set before the read on purpose: the override has to outlast the job's creation and still shape
  // the plan made after the match.
  facade->setOverride(2, "channels");
  facade->blockingRead(clip);
  facade->startMatch("mp4");
  ASSERT_TRUE(delegate->waitForCalls(2));
  std::vector<std::string> args = facade->matchPlan(dir.path(), "o").ffmpegArguments;
  // Compares whole arguments, so one that merely contains the digit, such as 320k, does not count.
  EXPECT_NE(std::find(args.begin(), args.end(), "2"), args.end());
}

TEST_F(FacadeQueriesTest, DestinationCatalogue) {
  ASSERT_GT(ConverterInterface::destinationCount(), 0);
  EXPECT_EQ(ConverterInterface::destinationAt(0), "mp4");
  EXPECT_EQ(ConverterInterface::destinationAt(999), "");
  EXPECT_EQ(ConverterInterface::destinationNameFor("mp4"), std::optional<std::string>("MP4 video"));
  EXPECT_EQ(ConverterInterface::destinationNameFor("nowhere"), std::nullopt);
  EXPECT_NE(logText().find("Warning: No name for destination nowhere"), std::string::npos);
  EXPECT_EQ(ConverterInterface::destinationDescriptionFor("nowhere"), std::nullopt);
  EXPECT_NE(logText().find("Warning: No description for destination nowhere"), std::string::npos);
  // The log only grows during a test, so comparing its whole text before and after shows that the
  // lookup wrote nothing.
  std::string before = logText();
  EXPECT_EQ(ConverterInterface::destinationProperty("kind", "nowhere"), std::nullopt);
  EXPECT_EQ(logText(), before) << "silent for other properties";
  EXPECT_EQ(ConverterInterface::destinationProperty("kind", "m4a"),
            std::optional<std::string>("audio"));
}

TEST_F(FacadeQueriesTest, ThumbnailsThroughTheJobAndWithGivenOptions) {
  std::string clip = makeMp4H264Aac(dir.path());
  facade->generateThumbnail(clip, dir.file("given.png"), {{"time", "1"}, {"-s", "64x48"}});
  EXPECT_EQ(delegate->snapshot().size(), 1u) << "reported before returning";
  EXPECT_EQ(facade->fileCount(), 1) << "made a job for the source";
  EXPECT_NE(logText().find("objects->Conversion null"), std::string::npos);
  // With csv=p=0 ffprobe prints the bare value and a newline. 64 is the width from the given -s
  // option, not the clip's own 320.
  EXPECT_EQ(captureOutput({"ffprobe", "-v", "error", "-show_entries", "stream=width", "-of",
                           "csv=p=0", dir.file("given.png")}),
            "64\n");
  // Names no source: it works on the job the call above left behind. Unlike that call it may
  // return before its result is reported, hence the wait.
  facade->startThumbnail(dir.file("chosen.jpg"));
  ASSERT_TRUE(delegate->waitForCalls(2));
  EXPECT_EQ(delegate->snapshot()[1].domain, "");
  struct stat info;
  EXPECT_EQ(::stat(dir.file("chosen.jpg").c_str(), &info), 0);
  EXPECT_GT(info.st_size, 0);
  EXPECT_EQ(facade->getStatus(), 0) << "thumbnails leave the status alone";
}

TEST(ThumbnailArgumentsTest, SeekTimeAndSizeFollowTheFile) {
  TempDir dir;
  writeScript(dir.file("ffmpeg"), "echo \"$*\" >> " + dir.file("args.txt") + "\n");
  writeScript(dir.file("RIRivodev"), "echo \"$*\" >> " + dir.file("args.txt") + "\n");
  setToolDirectories({dir.path()});
  VXDefinition definition;
  // The container's "thumbnail" property picks the tool, so a case selects ffmpeg or quicktime
  // just by its type, mp4 or mov.
  for (const char* tool : {"ffmpeg", "quicktime"}) {
    VXAttributeMap properties;
    properties.set("thumbnail", std::make_shared<VXAttributeString>(tool));
    definition.add_container(tool == std::string("ffmpeg") ? "mp4" : "mov",
                             {tool == std::string("ffmpeg") ? "mp4" : "mov"}, properties);
  }
  struct Case {
    const char* name;
    std::string type;
    long long bitRate;
    double duration;
    int width, height;
    std::string expected;
  };
  // Above 700000 the seek is 1 s, at 700000 it is 3 s and at 300000 it is 8 s. With rate 0 the
  // duration decides: 8 s gives 1, 20 s gives 8. A seek that reaches the end is replaced by half
  // the duration, so 3 s into a 3 s clip becomes 1.5. The quicktime size is 80% of the video's,
  // 1920x1080 giving 1536x864, and 864x864 without a video.
  std::vector<Case> cases = {
      {"high rate", "mp4", 700001, 60, 0, 0, "-y -ss 1 -i /m/f -map 0:V:0 -frames:v 1 out"},
      {"middle rate", "mp4", 700000, 60, 0, 0, "-y -ss 3 -i /m/f -map 0:V:0 -frames:v 1 out"},
      {"low rate", "mp4", 300000, 60, 0, 0, "-y -ss 8 -i /m/f -map 0:V:0 -frames:v 1 out"},
      {"unknown rate short", "mp4", 0, 8.0, 0, 0, "-y -ss 1 -i /m/f -map 0:V:0 -frames:v 1 out"},
      {"unknown rate long", "mp4", 0, 20.0, 0, 0, "-y -ss 8 -i /m/f -map 0:V:0 -frames:v 1 out"},
      // A seek past the end would make no image: the middle of the clip.
      {"low rate, shorter than the seek", "mp4", 200000, 2.0, 0, 0,
       "-y -ss 1 -i /m/f -map 0:V:0 -frames:v 1 out"},
      {"middle rate, shorter than the seek", "mp4", 400000, 3.0, 0, 0,
       "-y -ss 1.5 -i /m/f -map 0:V:0 -frames:v 1 out"},
      {"quicktime 1080p", "mov", 0, 0, 1920, 1080, "thumbnail -w 1536 -h 864 -i /m/f out"},
      {"quicktime no video", "mov", 0, 0, -1, -1, "thumbnail -w 864 -h 864 -i /m/f out"},
  };
  for (const Case& c : cases) {
    auto media = std::make_shared<VXMediaInfo>();
    media->setFullPath("/m/f");
    media->setContainerType(c.type);
    media->setBitRate(c.bitRate);
    media->setDuration(c.duration);
    // A negative width means no video stream at all. The 0 by 0 cases do get a stream, only
    // without a size.
    if (c.width >= 0) {
      VXVideoInfo* video = media->add_video();
      video->setWidth(c.width);
      video->setHeight(c.height);
    }
    VXConversion job(media, nullptr, &definition);
    ::unlink(dir.file("args.txt").c_str());
    EXPECT_TRUE(job.createThumbnail("out")) << c.name;
    EXPECT_EQ(readFile(dir.file("args.txt")), c.expected + "\n") << c.name;
  }
  // The tool directories are global and this plain test has no fixture to reset them, so later
  // tests would otherwise run the scripts.
  setToolDirectories({});
}

}  // namespace
}  // namespace vexa::test
