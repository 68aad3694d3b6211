// The four back-end paths end to end with the real ffmpeg, mediainfo and
// helper encoders on generated clips, and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "base/diagnostics.h"
#include "conversion/driver_test_definition.h"
#include "conversion/working_files.h"

namespace vexa::test {
namespace {

// The container a clip is read from and the one its destination's rules pick decide the path: an
// entry in the definition may name a decoder or encoder family, and one that names none leaves
// that side to ffmpeg.
class DriverPathsTest : public DriverFixture {
 protected:
  // An .avi clip (MPEG-4 video and PCM audio): its container is read by
  // the quicktime family.
  std::string makeAvi(double seconds) {
    std::string path = media_.file("clip.avi");
    bool made =
        runFfmpeg({"-f", "lavfi", "-i", formatString("testsrc=size=160x120:rate=25:d=%g", seconds),
                   "-f", "lavfi", "-i", formatString("sine=frequency=440:d=%g", seconds), "-c:v",
                   "mpeg4", "-c:a", "pcm_s16le", path},
                  path);
    // An empty string means failure, so callers assert on it before building a job from the path.
    return made ? path : "";
  }
};

// lstat does not follow links, so even a dangling symlink counts as present. Any lstat failure
// reads as absent.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST_F(DriverPathsTest, DirectPathConvertsWithFfmpeg) {
  std::string clip = makeMp4H264Aac(media_.path(), "clip.mp4", 2.0);
  ASSERT_FALSE(clip.empty());
  auto job = matchedJob(clip, "direct");
  ASSERT_TRUE(job->bMatched) << job->dump();
  // The title contains " = " and the composer starts with a dash, so a tag that gets split at the
  // wrong place or taken for an option shows up in probeTags.
  tagMainFile(*job);
  std::string out = media_.file("out.mkv");
  EXPECT_EQ(job->convert(out), 0) << job->toolOutput;
  EXPECT_EQ(job->errorMessage, "");
  EXPECT_FALSE(job->bIntermediate);
  EXPECT_EQ(probeStreams(out), "h264,video\naac,audio\n");
  EXPECT_EQ(probeTags(out), "A = B,-Someone\n");
  EXPECT_TRUE(workingFiles().empty());
}

// The m4a and tta containers name helper encoders. For music the codec hands PCM to the pipe and
// the helper turns it into AAC, hence "aac" although ffmpeg writes pcm_s16le. Neither destination
// has a video rule, so one audio stream is expected.
TEST_F(DriverPathsTest, PipedPathsEncodeWhatTheWriterPutsIntoThePipe) {
  struct Case {
    const char* destination;
    const char* output;
    const char* streams;
    const char* helper;
  } cases[] = {
      {"music", "out.m4a", "aac,audio\n", "ca_convert"},
      {"tape", "out.tta", "tta,audio\n", "ttaenc"},
  };
  std::string clip = makeMp4H264Aac(media_.path(), "clip.mp4", 2.0);
  ASSERT_FALSE(clip.empty());
  for (const Case& c : cases) {
    auto job = matchedJob(clip, c.destination);
    ASSERT_TRUE(job->bMatched) << c.destination << "\n" << job->dump();
    tagMainFile(*job);
    std::string out = media_.file(c.output);
    EXPECT_EQ(job->convert(out), 0) << c.destination << "\n" << job->toolOutput;
    EXPECT_EQ(job->errorMessage, "") << c.destination;
    EXPECT_EQ(job->pipedEncoder, c.helper) << c.destination;
    EXPECT_EQ(probeStreams(out), c.streams) << c.destination;
    EXPECT_EQ(probeTags(out), "A = B,-Someone\n") << c.destination;
    EXPECT_TRUE(workingFiles().empty()) << c.destination;
  }
}

TEST_F(DriverPathsTest, IntermediatePathConvertsTheReReadMovie) {
  std::string clip = makeAvi(4.0);
  ASSERT_FALSE(clip.empty());
  auto job = matchedJob(clip, "quick");
  ASSERT_TRUE(job->bMatched) << job->dump();
  // Without the quicktime decoder there would be no intermediate movie, and the two-pass checks
  // below would test the wrong path.
  ASSERT_EQ(job->getDecoder(), "quicktime");
  tagMainFile(*job);

  // What the host sees while the two passes run.
  std::atomic<bool> done{false};
  // Filled by the watcher alone and read only after join(), so it needs no lock.
  std::vector<std::pair<int, double>> seen;
  std::thread watcher([&] {
    while (!done) {
      seen.emplace_back(job->nPass, job->getProgress());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::string out = media_.file("out.mkv");
  // The status is kept and checked after the join: a fatal assertion returning earlier would
  // destroy a joinable thread, which terminates the process.
  int status = job->convert(out);
  done = true;
  watcher.join();

  EXPECT_EQ(status, 0) << job->toolOutput;
  EXPECT_EQ(job->errorMessage, "");
  EXPECT_TRUE(job->bIntermediate);
  EXPECT_EQ(job->nPass, 1);
  EXPECT_DOUBLE_EQ(job->firstPassWeight, 0.75);
  EXPECT_EQ(probeStreams(out), "h264,video\naac,audio\n");
  // The main file's tags, not the intermediate movie's.
  EXPECT_EQ(probeTags(out), "A = B,-Someone\n");
  // The first pass fills 0 to 0.75 and the second the rest, so a sample of 0.6 may only belong to
  // pass 0 and one of 0.9 only to pass 1. Exactly 0.75 fits both.
  for (const auto& [pass, progress] : seen) {
    if (pass == 0) {
      EXPECT_LE(progress, 0.75) << "first pass";
    } else {
      EXPECT_GE(progress, 0.75) << "second pass";
      EXPECT_LE(progress, 1.0) << "second pass";
    }
  }
  EXPECT_GE(job->getProgress(), 0.9);
  EXPECT_TRUE(workingFiles().empty());
}

// The message names the encoder first, then the decoder. The .avi brings quicktime as decoder, the
// .mp4 falls back to ffmpeg; "odd" leads to ttaenc and "twice" to quicktime as encoder.
TEST_F(DriverPathsTest, RefusalsRunNoTool) {
  struct Case {
    const char* name;
    bool avi;
    const char* destination;
    const char* error;
  } cases[] = {
      {"ttaenc with quicktime", true, "odd",
       "Unable to process, illegal encoder/decoder combination (ttaenc, quicktime)"},
      {"quicktime with quicktime", true, "twice",
       "Unable to process, illegal encoder/decoder combination (quicktime, quicktime)"},
      {"quicktime with ffmpeg", false, "twice",
       "Unable to process, illegal encoder/decoder combination (quicktime, ffmpeg)"},
  };
  std::string mp4 = makeMp4H264Aac(media_.path(), "clip.mp4", 1.0);
  std::string avi = makeAvi(1.0);
  ASSERT_FALSE(mp4.empty());
  ASSERT_FALSE(avi.empty());
  for (const Case& c : cases) {
    auto job = matchedJob(c.avi ? avi : mp4, c.destination);
    ASSERT_TRUE(job->bMatched) << c.name;
    std::string out = media_.file("refused.out");
    // A refusal still returns 0, so errorMessage is what tells it from a success.
    EXPECT_EQ(job->convert(out), 0) << c.name;
    EXPECT_EQ(job->errorMessage, c.error) << c.name;
    EXPECT_EQ(job->toolOutput, "") << c.name;
    EXPECT_FALSE(exists(out)) << c.name;
  }
}

TEST_F(DriverPathsTest, UnmatchedJobNeverTouchesTheTemporaryFolder) {
  std::string clip = makeMp4H264Aac(media_.path(), "clip.mp4", 1.0);
  ASSERT_FALSE(clip.empty());
  auto job = matchedJob(clip, "nowhere");
  ASSERT_FALSE(job->bMatched);
  // convert() must replace a message left from before, not keep it.
  job->errorMessage = "stale";
  EXPECT_EQ(job->convert(media_.file("out.mkv")), 0);
  EXPECT_EQ(job->errorMessage, "Cannot convert to selected output type");
  // Checks TMPDIR itself, because workingFiles() would also be empty if the driver had created its
  // folder and cleaned it up.
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));
}

// Both destinations match and fail only once convert() builds the arguments: "broken" names an
// undeclared codec on the ffmpeg path, "brokenmusic" sets bits but no codec on the piped one.
TEST_F(DriverPathsTest, ArgumentsThatCannotBeBuiltAreRefused) {
  std::string clip = makeMp4H264Aac(media_.path(), "clip.mp4", 1.0);
  ASSERT_FALSE(clip.empty());
  for (const char* destination : {"broken", "brokenmusic"}) {
    auto job = matchedJob(clip, destination);
    ASSERT_TRUE(job->bMatched) << destination;
    std::string out = media_.file(std::string(destination) + "." + job->getExtension());
    EXPECT_EQ(job->convert(out), 0) << destination;
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // message is left open.
    EXPECT_EQ(job->errorMessage.rfind("Unable to convert output stream", 0), 0u)
        << destination << ": " << job->errorMessage;
    EXPECT_EQ(job->toolOutput, "") << destination;
    EXPECT_FALSE(exists(out)) << destination;
    EXPECT_TRUE(workingFiles().empty()) << destination;
  }
}

TEST_F(DriverPathsTest, OutputPathLikeAnOptionIsWrittenAsAFile) {
  std::string clip = makeMp4H264Aac(media_.path(), "clip.mp4", 1.0);
  ASSERT_FALSE(clip.empty());
  auto job = matchedJob(clip, "direct");
  std::filesystem::path previous = std::filesystem::current_path();
  // Only a relative name can begin with the dash, so the run has to start inside the media folder.
  // The working directory belongs to the whole process and is restored before anything is checked.
  std::filesystem::current_path(media_.path());
  int status = job->convert("-out.mkv");
  std::filesystem::current_path(previous);
  EXPECT_EQ(status, 0) << job->toolOutput;
  EXPECT_EQ(probeStreams(media_.file("-out.mkv")), "h264,video\naac,audio\n");
}

TEST(WorkingFileNamesTest, PipeIsForItsOwnerOnly) {
  TempDir dir;
  std::string pipe = dir.file("p.wav");
  // A regular file already holds the name, where a plain mkfifo would fail with EEXIST; the
  // S_ISFIFO check below shows it was replaced.
  writeFile(pipe, "leftover");
  ASSERT_EQ(makeNamedPipe(pipe), "");
  struct stat st;
  ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // The mask drops the file type bits. A pipe created as 0666 under umask 022 would give 0644 and
  // fail here.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace vexa::test
