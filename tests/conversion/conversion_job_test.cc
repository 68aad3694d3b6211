/*
 * Checks the state a VXConversion keeps around a conversion, without running a real one. The jobs
 * are built from media descriptions made in memory, and their fields are set by hand to reach a
 * given state. The last test does start a program, a shell script that stands in for ffmpeg and is
 * found through the process-wide tool directories.
 */
#include <gtest/gtest.h>

#include "conversion_test_support.h"
#include "support/temp_dir.h"
#include "task/tool_lookup.h"

namespace vexa::test {
namespace {

TEST(ConversionJobTest, NewJob) {
  VXDefinition definition;
  VXMediaInfoPtr main = makeMedia("/in.mp4", "mp4", 42.5);
  VXConversion job(main, nullptr, &definition);
  EXPECT_EQ(job.nThreads, -1);
  EXPECT_FALSE(job.bMatched);
  EXPECT_TRUE(job.streamTypes.empty());
  EXPECT_EQ(job.getProgress(), 0);
  EXPECT_EQ(job.duration, 42.5);
  EXPECT_EQ(job.movieInfo(0), main);
  EXPECT_EQ(job.movieInfo(-1), nullptr);
  EXPECT_EQ(job.movieInfo(1), nullptr);
}

TEST(ConversionJobTest, ProgressOfTwoPasses) {
  VXDefinition definition;
  VXConversion job(makeMedia("/in.mp4", "mp4"), nullptr, &definition);
  job.progress = 0.5;
  EXPECT_EQ(job.getProgress(), 0.5);
  job.bIntermediate = true;
  job.firstPassWeight = 0.75;
  // The first of two passes fills only its weight: 0.5 * 0.75 = 0.375. The second starts from
  // there: 0.75 + 0.5 * 0.25 = 0.875.
  EXPECT_DOUBLE_EQ(job.getProgress(), 0.375);
  job.nPass = 1;
  EXPECT_DOUBLE_EQ(job.getProgress(), 0.875);
  job.resetProgress();
  EXPECT_DOUBLE_EQ(job.getProgress(), 0.75);
}

TEST(ConversionJobTest, SourcesAndExtraFiles) {
  VXDefinition definition;
  VXConversion job(makeMedia("/in.mp4", "mp4"), nullptr, &definition);
  VXMediaInfoPtr withVideo = makeMedia("/v.mp4", "mp4");
  addVideo(*withVideo, "avc1", 64, 64);
  EXPECT_THROW(job.addSource(withVideo), VXException);
  EXPECT_EQ(job.sources.size(), 1u) << "a refused source is not added";
  EXPECT_EQ(job.addSource(makeMedia("/a.m4a", "m4a")), 1);
  // The returned number is the index in sources, and removeExtraFile takes the same one. Removing
  // 1 moves the subtitle file from 2 to 1.
  EXPECT_EQ(job.addExtraFile(makeMedia("/b.srt", "srt")), 2);
  job.removeExtraFile(0);
  job.removeExtraFile(7);
  EXPECT_EQ(job.sources.size(), 3u) << "main file and out-of-range indexes are kept";
  job.removeExtraFile(1);
  ASSERT_EQ(job.sources.size(), 2u);
  EXPECT_EQ(job.sources[1]->getFullPath(), "/b.srt");
}

TEST(ConversionJobTest, RunffmpegReturnsStatusAndKeepsThePlan) {
  TempDir dir;
  writeScript(dir.file("ffmpeg"), "echo working; exit 3\n");
  setToolDirectories({dir.path()});
  VXDefinition definition;
  VXConversion job(makeMedia("/in.mp4", "mp4"), nullptr, &definition);
  job.streamTypes = {"video"};
  job.bMatched = true;
  job.bAbort = true;
  job.toolOutput = "old";
  EXPECT_EQ(job.runffmpeg({"-version"}), 3);
  // The directories outlive this test, so they are reset before dir deletes the script.
  setToolDirectories({});
  EXPECT_FALSE(job.bAbort);
  EXPECT_TRUE(job.bMatched);
  EXPECT_EQ(job.streamTypes.size(), 1u);
  EXPECT_EQ(job.toolOutput.find("old"), std::string::npos);
}

}  // namespace
}  // namespace vexa::test
