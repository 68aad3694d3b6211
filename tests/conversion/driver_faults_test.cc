// Faults that a back-end path must report instead of passing off a broken
// file as finished: a tool that dies after writing, a disk that fills up, a
// source that ends before its header says. Every case runs the real tools;
// a stand-in script only wraps one to kill it on purpose.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "base/diagnostics.h"
#include "conversion/driver_test_definition.h"
#include "support/clip_maker.h"
#include "support/small_disk.h"

namespace vexa::test {
namespace {

class DriverFaultsTest : public DriverFixture {
 protected:
  // A clip of the kind each destination of the driver definition reads:
  // .avi for the intermediate path, .mp4 for the others.
  // A Matroska clip of `videoSeconds` of video, `audioSeconds` of audio and a
  // subtitle cue of one second.
  std::string makeSubtitledClip(double videoSeconds, double audioSeconds = 2.0) {
    std::string srt = media_.file("cue.srt");
    writeFile(srt, "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n");
    std::string path = media_.file("subtitled.mkv");
    bool made =
        runFfmpeg({"-f",      "lavfi",
                   "-i",      formatString("testsrc=size=160x120:rate=25:d=%g", videoSeconds),
                   "-f",      "lavfi",
                   "-i",      formatString("sine=frequency=440:d=%g", audioSeconds),
                   "-i",      srt,
                   "-map",    "0",
                   "-map",    "1",
                   "-map",    "2",
                   "-c:v",    "libx264",
                   "-preset", "ultrafast",
                   "-c:a",    "aac",
                   "-c:s",    "srt",
                   path},
                  path);
    return made ? path : "";
  }

  std::string makeClip(const std::string& destination, double seconds, bool faststart = false) {
    if (destination == "quick") {
      std::string path = media_.file("clip.avi");
      bool made = runFfmpeg(
          {"-f", "lavfi", "-i", formatString("testsrc=size=160x120:rate=25:d=%g", seconds), "-f",
           "lavfi", "-i", formatString("sine=frequency=440:d=%g", seconds), "-c:v", "mpeg4", "-c:a",
           "pcm_s16le", path},
          path);
      return made ? path : "";
    }
    std::string path = media_.file("clip.mp4");
    std::vector<std::string> args = {
        "-f",   "lavfi",   "-i",      formatString("testsrc=size=160x120:rate=25:d=%g", seconds),
        "-f",   "lavfi",   "-i",      formatString("sine=frequency=440:d=%g", seconds),
        "-c:v", "libx264", "-preset", "ultrafast",
        "-c:a", "aac"};
    // With its index in front, a cut-off file still reads as the whole clip.
    if (faststart) args.insert(args.end(), {"-movflags", "+faststart"});
    args.push_back(path);
    return runFfmpeg(args, path) ? path : "";
  }

  static long long sizeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
  }
};

struct PathCase {
  const char* destination;
  const char* output;
};
// One destination per back-end path.
constexpr PathCase kEveryPath[] = {
    {"direct", "out.mkv"}, {"tape", "out.tta"}, {"music", "out.m4a"}, {"quick", "out.mkv"}};

TEST_F(DriverFaultsTest, ToolKilledAfterWritingFails) {
  struct Case {
    const char* destination;
    const char* tool;  // the one replaced by a stand-in that runs it, then dies
    const char* real;  // how the stand-in runs the real tool
    const char* output;
  } cases[] = {
      {"direct", "ffmpeg", "ffmpeg", "out.mkv"},
      {"quick", "ffmpeg", "ffmpeg", "out.mkv"},  // the second pass
      {"quick", "RIRivodev", VEXA_TEST_BUILD_DIR "/tools/RIRivodev", "out.mkv"},
      {"tape", "ttaenc", VEXA_TEST_BUILD_DIR "/tools/ttaenc", "out.tta"},
  };
  for (const Case& c : cases) {
    std::string label = std::string(c.destination) + " with " + c.tool;
    std::string clip = makeClip(c.destination, 2.0);
    ASSERT_FALSE(clip.empty()) << label;
    TempDir tools;
    // Everything is written and progress is complete; only the status says
    // that the tool did not end by itself.
    writeScript(tools.file(c.tool), formatString("'%s' \"$@\"\nkill -KILL $$\n", c.real));
    useToolsFrom(tools.path());
    auto job = matchedJob(clip, c.destination);
    ASSERT_TRUE(job->bMatched) << label;
    EXPECT_EQ(job->convert(media_.file(c.output)), 128 + SIGKILL) << label;
    EXPECT_EQ(job->errorMessage, formatString("%s failed with status %d", c.tool, 128 + SIGKILL))
        << label;
  }
}

TEST_F(DriverFaultsTest, FullOutputDiskFailsOnEveryPath) {
  for (const PathCase& c : kEveryPath) {
    std::string clip = makeClip(c.destination, 3.0);
    ASSERT_FALSE(clip.empty()) << c.destination;
    auto job = matchedJob(clip, c.destination);
    ASSERT_TRUE(job->bMatched) << c.destination;
    std::string whole = media_.file(c.output);
    ASSERT_EQ(job->convert(whole), 0) << c.destination << ": " << job->errorMessage;
    ASSERT_EQ(job->errorMessage, "") << c.destination;

    // Room for half of it: the disk fills up midway, or while the end of
    // the file is written.
    SmallDisk disk(sizeOf(whole) / 2);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    job->convert(disk.file(c.output));
    EXPECT_NE(job->errorMessage, "") << c.destination << ": a full disk passed as success";
  }
}

TEST_F(DriverFaultsTest, SourceEndingEarlyFailsOnEveryPath) {
  for (const PathCase& c : kEveryPath) {
    std::string clip = makeClip(c.destination, 6.0, true);
    ASSERT_FALSE(clip.empty()) << c.destination;
    auto job = matchedJob(clip, c.destination);
    ASSERT_TRUE(job->bMatched) << c.destination;
    ASSERT_GT(job->duration, 5.0) << c.destination;
    // Its header still promises six seconds; the data stops after about two.
    std::filesystem::resize_file(clip, sizeOf(clip) * 3 / 10);
    job->convert(media_.file(c.output));
    EXPECT_EQ(job->errorMessage.rfind("The output lasts ", 0), 0u)
        << c.destination << ": " << job->errorMessage;
  }
}

// Reading the output back costs a mediainfo run; it is spared only where
// the ffmpeg run that wrote the output reported it whole.
TEST_F(DriverFaultsTest, TheOutputIsReadBackUnlessFfmpegReportedItWhole) {
  struct Case {
    const char* destination;
    const char* output;
    const char* ffmpeg;  // how a stand-in runs the real ffmpeg, given its arguments
    int readBacks;
    bool subtitled = false;
    double videoSeconds = 2.0;
  } cases[] = {
      {"direct", "out.mkv", "exec ffmpeg", 0},
      {"direct", "out.mkv", "exec ffmpeg -loglevel error", 1},  // no report to go by
      {"tape", "out.tta", "exec ffmpeg", 1},                    // ttaenc wrote it
      {"music", "out.m4a", "exec ffmpeg", 1},                   // so did ca_convert
      // Its video frames and the audio of the same file show it whole.
      {"direct", "out.mkv", "exec ffmpeg", 0, true},
      {"direct", "out.mkv", "exec ffmpeg -loglevel error", 1, true},
      // A video of half the audio's length: the audio makes the reported
      // time whole, the video's frames do not.
      {"direct", "out.mkv", "exec ffmpeg", 1, true, 1.0},
  };
  for (const Case& c : cases) {
    std::string label =
        std::string(c.destination) + " with " + c.ffmpeg + (c.subtitled ? ", subtitled" : "");
    std::string clip =
        c.subtitled ? makeSubtitledClip(c.videoSeconds) : makeClip(c.destination, 2.0);
    ASSERT_FALSE(clip.empty()) << label;
    auto job = matchedJob(clip, c.destination);
    ASSERT_TRUE(job->bMatched) << label;
    TempDir tools;
    std::string log = tools.file("mediainfo.log");
    writeScript(tools.file("mediainfo"), "echo run >> '" + log + "'\nexec mediainfo \"$@\"\n");
    writeScript(tools.file("ffmpeg"), std::string(c.ffmpeg) + " \"$@\"\n");
    for (const char* helper : {"ttaenc", "ca_convert"}) {
      std::filesystem::create_symlink(std::string(VEXA_TEST_BUILD_DIR "/tools/") + helper,
                                      tools.file(helper));
    }
    useToolsFrom(tools.path());
    EXPECT_EQ(job->convert(media_.file(c.output)), 0) << label;
    EXPECT_EQ(job->errorMessage, "") << label;
    std::string runs = readFile(log);
    EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), c.readBacks) << label;
  }
}

// A limit asks for a short output: that is no shortfall.
TEST_F(DriverFaultsTest, OutputCutToTheLimitIsWhole) {
  for (const PathCase& c : kEveryPath) {
    std::string clip = makeClip(c.destination, 4.0);
    ASSERT_FALSE(clip.empty()) << c.destination;
    auto job = matchedJob(clip, c.destination);
    ASSERT_TRUE(job->bMatched) << c.destination;
    job->convertLimit = 2.0;
    EXPECT_EQ(job->convert(media_.file(c.output)), 0) << c.destination;
    EXPECT_EQ(job->errorMessage, "") << c.destination;
  }
}

// An mp3's cover goes into Matroska as an attached file, which a first
// ffmpeg run takes out into the working folder. That run failing fails the
// conversion with the reason, and no working file is left either way.
TEST_F(DriverFaultsTest, CoverTakenOutForAnAttachmentOrTheConversionFails) {
  std::string song = makeMp3WithCover(media_.path());
  ASSERT_FALSE(song.empty());
  struct Case {
    const char* label;
    const char* onTakingOut;  // what a stand-in ffmpeg does instead, "" for the real one
    const char* error;
  } cases[] = {
      {"real", "", ""},
      {"failing", "exit 3", "Unable to take out the cover art: ffmpeg failed with status 3"},
      {"killed", "kill -KILL $$",
       "Unable to take out the cover art: ffmpeg failed with status 137"},
  };
  for (const Case& c : cases) {
    TempDir tools;
    if (*c.onTakingOut) {
      // The taking-out run is the one that writes an image2 file.
      writeScript(
          tools.file("ffmpeg"),
          formatString("case \"$*\" in *image2*) %s;; esac\nexec ffmpeg \"$@\"\n", c.onTakingOut));
      useToolsFrom(tools.path());
    }
    auto job = matchedJob(song, "direct");
    ASSERT_TRUE(job->bMatched) << c.label;
    std::string out = media_.file(std::string(c.label) + ".mkv");
    job->convert(out);
    EXPECT_EQ(job->errorMessage, c.error) << c.label;
    EXPECT_TRUE(workingFiles().empty()) << c.label;
    if (!*c.error) {
      EXPECT_EQ(captureOutput({"ffprobe", "-v", "error", "-show_entries",
                               "stream=codec_type,codec_name:stream_disposition=attached_pic",
                               "-of", "csv=p=0", out}),
                "aac,audio,0\nmjpeg,video,1\n")
          << c.label;
    } else {
      EXPECT_EQ(sizeOf(out), -1) << c.label << ": no main run after a failed taking-out";
    }
  }
}

// The pipe and the movie are made only in a private folder; where none can
// be had, the run is refused before any tool starts.
TEST_F(DriverFaultsTest, NoPrivateTemporaryFolderRefusesTheWorkingFilePaths) {
  std::string file = media_.file("not-a-folder");
  writeFile(file, "");
  for (const char* destination : {"tape", "quick"}) {
    std::string clip = makeClip(destination, 1.0);
    ASSERT_FALSE(clip.empty()) << destination;
    auto job = matchedJob(clip, destination);
    ASSERT_TRUE(job->bMatched) << destination;
    ::setenv("TMPDIR", file.c_str(), 1);
    EXPECT_EQ(job->convert(media_.file("out")), 0) << destination;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    EXPECT_EQ(job->errorMessage.rfind(
                  "Unable to make a working folder: no private temporary folder: ", 0),
              0u)
        << destination << ": " << job->errorMessage;
    EXPECT_EQ(job->toolOutput, "") << destination;
  }
}

}  // namespace
}  // namespace vexa::test
