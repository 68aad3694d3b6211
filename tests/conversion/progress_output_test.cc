// Tool output turned into progress, ffmpeg errors and collected text.
#include <gtest/gtest.h>

#include <string>

#include "conversion/conversion.h"
#include "definition/definition.h"
#include "media/info.h"
#include "task/run_task.h"

namespace vexa {
namespace {

// One chunk of output given to a fresh job. The Before values are put into the job first; the
// After values are what it must hold once processOutput has returned.
struct OutputCase {
  const char* name;
  const char* tool;
  // With kind 1 the chunk must change nothing, even if it holds both an error and a progress
  // report.
  int kind;
  double duration;
  double progressBefore;
  // An error noted earlier is dropped once progress passes 90 %: with 130 seconds in all, a report
  // of 00:02:00 gives 120 / 130, about 0.92, and clears "Error x".
  const char* errorBefore;
  const char* chunk;
  double progressAfter;
  const char* errorAfter;
  // For ffmpeg a chunk is kept if it holds no progress report, less the banner up to its
  // libswscale line. For the other tools the progress before the chunk decides: at 0 the text is
  // kept, even a "Completed" line, and above 0 it is not.
  const char* collected;  // what toolOutput gains
};

// ffmpeg times lose their fraction before the division: 00:01:05.32 counts as 65 seconds, 65 / 130
// = 0.5, and 95.40 as 95 of 190. The seconds of ca_convert and ttaenc keep theirs, 30.5 / 61 =
// 0.5. Where a chunk holds several reports the last one wins, so 13 and then 26 seconds of 130
// give 0.2. A duration of 0 leaves progress as it was.
const OutputCase kCases[] = {
    {"ffmpeg clock time, fraction dropped", "ffmpeg", 0, 130, 0, "",
     "frame= 100 fps= 25 size= 512kB time=00:01:05.32 bitrate= 64.2kbits/s", 0.5, "", ""},
    {"size of 0kb ignores the report", "ffmpeg", 0, 130, 0.2, "",
     "frame= 1 size= 0kb time=00:00:01.00 bitrate=0.0kbits/s", 0.2, "", ""},
    {"leading integer seconds", "ffmpeg", 0, 190, 0, "", "time=95.40 bitrate= 1.0kbits/s", 0.5, "",
     ""},
    {"last of two reports", "ffmpeg", 0, 130, 0, "",
     "size= 10kB time=00:00:13.00 bitrate=1\rsize= 20kB time=00:00:26.00 bitrate=1", 0.2, "", ""},
    {"time without a number", "ffmpeg", 0, 130, 0.3, "", "size=N/A time=N/A bitrate=N/A", 0.3, "",
     ""},
    {"no duration leaves progress", "ffmpeg", 0, 0, 0, "", "size= 10kB time=00:00:13.00 x", 0, "",
     ""},
    {"error before 90 %", "ffmpeg", 0, 100, 0.5, "",
     "[aac] Something\nError while decoding stream #0:1\n", 0.5,
     "Error while decoding stream #0:1\n", "[aac] Something\nError while decoding stream #0:1\n"},
    {"error after 90 % is dropped", "ffmpeg", 0, 100, 0.95, "",
     "Error while decoding stream #0:1\n", 0.95, "", "Error while decoding stream #0:1\n"},
    {"write failure after 90 % is kept", "ffmpeg", 0, 100, 0.95, "",
     "Error writing trailer of out.tta: No space left on device\n", 0.95,
     "Error writing trailer of out.tta: No space left on device\n",
     "Error writing trailer of out.tta: No space left on device\n"},
    {"progress past 90 % drops an earlier error", "ffmpeg", 0, 130, 0.5, "Error x",
     "size= 100kB time=00:02:00.00 bitrate=1", 120.0 / 130, "", ""},
    {"error inside a progress report is kept", "ffmpeg", 0, 100, 0, "",
     "size= 10kB time=00:00:10.00 bitrate=1\nError in the middle", 0.1, "Error in the middle", ""},
    {"lower-case error is no error", "ffmpeg", 0, 100, 0, "", "error: nothing\n", 0, "",
     "error: nothing\n"},
    {"banner up to libswscale left out", "ffmpeg", 0, 100, 0, "",
     "ffmpeg version 6\n  libavutil 58\n  libswscale 7. 1.100 / 7. 1.100\nInput #0, mov\n", 0, "",
     "\nInput #0, mov\n"},
    {"libswscale without a line end", "ffmpeg", 0, 100, 0, "", "  libswscale 7. 1.100", 0, "", ""},
    {"RIRivodev percent", "RIRivodev", 0, 100, 0, "", "Completed 40%\n", 0.4, "",
     "Completed 40%\n"},
    {"RIRivodev text after progress not kept", "RIRivodev", 0, 100, 0.1, "", "Completed 50%\n", 0.5,
     "", ""},
    {"RIRivodev last report", "RIRivodev", 0, 100, 0.1, "", "Completed 10%\nCompleted 20%\n", 0.2,
     "", ""},
    {"RIRivodev unreadable percent", "RIRivodev", 0, 100, 0.3, "", "Completed soon\n", 0.3, "", ""},
    {"ca_convert seconds", "ca_convert", 0, 61, 0, "", "Completed 30.5 seconds\n", 0.5, "",
     "Completed 30.5 seconds\n"},
    {"ttaenc seconds", "ttaenc", 0, 61, 0.25, "", "Completed 30.5 seconds\n", 0.5, "", ""},
    {"ttaenc without duration", "ttaenc", 0, 0, 0, "", "Completed 30.5 seconds\n", 0, "",
     "Completed 30.5 seconds\n"},
    {"ca_convert errors are not parsed", "ca_convert", 0, 61, 0, "", "Error: cannot read x\n", 0,
     "", "Error: cannot read x\n"},
    {"kind 1 writer ignored", "ffmpeg", 1, 100, 0.25, "",
     "Error here size= 10kB time=00:00:50.00 bitrate=1", 0.25, "", ""},
};

TEST(ProgressOutputTest, ChunksSetProgressErrorsAndCollectedText) {
  VXDefinition definition;
  for (const OutputCase& c : kCases) {
    auto media = std::make_shared<VXMediaInfo>();
    media->setDuration(c.duration);
    VXConversion job(media, nullptr, &definition);
    job.progress = c.progressBefore;
    job.errorMessage = c.errorBefore;
    // Text put in beforehand shows that processOutput appends to toolOutput and does not overwrite
    // it.
    job.toolOutput = "before|";
    VXRunTaskPtr task = VXRunTask::createTask(c.tool, c.kind);
    job.processOutput(task.get(), c.chunk);
    EXPECT_DOUBLE_EQ(job.progress, c.progressAfter) << c.name;
    EXPECT_EQ(job.errorMessage, c.errorAfter) << c.name;
    EXPECT_EQ(job.toolOutput, std::string("before|") + c.collected) << c.name;
  }
}

// A limited run writes up to the limit (whole seconds, as the arguments
// pass it), so its progress reaches 1 there and the outcome's 90 and 95 %
// rules can hold.
TEST(ProgressOutputTest, LimitedRunsAreMeasuredAgainstTheLimit) {
  // The media lasts 40 seconds, and progress is measured against the shorter of that and the
  // limit: at 20 seconds a limit of 50 gives 20 / 40 = 0.5. The limit counts with its fraction, so
  // 1 second of 2.5 gives 0.4.
  struct Case {
    const char* name;
    const char* tool;
    double limit;
    const char* chunk;
    double progressAfter;
  } cases[] = {
      {"ffmpeg at the limit", "ffmpeg", 30, "size= 10kB time=00:00:30.00 bitrate=1", 1.0},
      {"limit as passed", "ffmpeg", 30, "size= 10kB time=00:00:15.00 bitrate=1", 0.5},
      {"limit past the end", "ffmpeg", 50, "size= 10kB time=00:00:20.00 bitrate=1", 0.5},
      {"limit with a fraction", "ffmpeg", 2.5, "size= 10kB time=00:00:01.00 bitrate=1", 0.4},
      {"ca_convert", "ca_convert", 30, "Completed 15.0 seconds\n", 0.5},
      {"ttaenc", "ttaenc", 10, "Completed 10.0 seconds\n", 1.0},
  };
  VXDefinition definition;
  for (const Case& c : cases) {
    auto media = std::make_shared<VXMediaInfo>();
    media->setDuration(40);
    VXConversion job(media, nullptr, &definition);
    job.convertLimit = c.limit;
    VXRunTaskPtr task = VXRunTask::createTask(c.tool, 0);
    job.processOutput(task.get(), c.chunk);
    EXPECT_DOUBLE_EQ(job.progress, c.progressAfter) << c.name;
  }
}

// Only ffmpeg's final report ("Lsize=") says how long the closed output lasts.
TEST(ProgressOutputTest, TheFinalReportTellsHowLongTheOutputLasts) {
  // The time keeps its fraction here, unlike in the progress figure: 00:01:02.04 is 62.04 seconds.
  // Ordinary reports earlier in the same chunk do not count, so the first case gives 1550 frames
  // and not 9. A length of -1 means none was reported, which is also the answer for a kind 1 task
  // and for ttaenc.
  struct Case {
    const char* name;
    const char* tool;
    int kind;
    const char* chunk;
    double length;
    // Cases that leave this out expect -1, among them the final report of audio alone, which
    // carries no frame count.
    long long frames = -1;
  } cases[] = {
      {"final report", "ffmpeg", 0,
       "frame= 9 size= 1kB time=00:00:00.36 x\rframe= 1550 fps=0.0 q=-1.0 Lsize= 459kB "
       "time=00:01:02.04 bitrate=1\nvideo:425kB audio:32kB subtitle:0kB",
       62.04, 1550},
      {"final report of audio alone", "ffmpeg", 0,
       "frame= 9 size= 1kB time=00:00:00.36 x\rsize= 1kB time=00:00:00.40 x\nsize= 2kB Lsize= "
       "459kB time=00:00:02.04 bitrate=1",
       2.04},
      {"a report on the way", "ffmpeg", 0, "frame= 50 size= 459kB time=00:00:02.04 bitrate=1", -1},
      {"final report without a time", "ffmpeg", 0, "Lsize= 1kB time=N/A bitrate=N/A", -1},
      {"the writer of a pipe", "ffmpeg", 1, "Lsize= 459kB time=00:00:02.04 bitrate=1", -1},
      {"a helper encoder", "ttaenc", 0, "Lsize= 459kB time=00:00:02.04 bitrate=1", -1},
  };
  VXDefinition definition;
  for (const Case& c : cases) {
    // The media is given no duration, so the reported length must not depend on one.
    VXConversion job(std::make_shared<VXMediaInfo>(), nullptr, &definition);
    VXRunTaskPtr task = VXRunTask::createTask(c.tool, c.kind);
    job.processOutput(task.get(), c.chunk);
    EXPECT_DOUBLE_EQ(job.reportedLength, c.length) << c.name;
    EXPECT_EQ(job.reportedFrames, c.frames) << c.name;
  }
}

// The figures a live line shows besides the fraction, as ffmpeg's releases
// write them: "kB" and "KiB" are 1024 bytes, "kbits/s" 1000 bits.
TEST(ProgressOutputTest, ReportsGiveTheOutputsSizeAndBitRate) {
  // Sizes go by powers of 1024 and rates by 1000: 512kB is 524288 bytes, 1.5MiB is 3 << 19 =
  // 1572864 bytes, and 838.9kbits/s is 838900 bits. A figure that is N/A or absent from the report
  // comes out as 0.
  struct Case {
    const char* name;
    const char* chunk;
    int64_t bytes;
    double bits;
    double fps;
  } cases[] = {
      {"kB and kbits/s",
       "frame= 100 fps= 25 q=28.0 size=     512kB time=00:00:05.00 bitrate= 838.9kbits/s "
       "speed=2.1x",
       512 * 1024, 838900, 25},
      {"KiB", "frame=  10 fps=12.5 size=    1024KiB time=00:00:05.00 bitrate=1677.7kbits/s",
       1 << 20, 1677700, 12.5},
      {"MiB", "size=       1.5MiB time=00:00:05.00 bitrate=2516.6kbits/s", 3 << 19, 2516600, 0},
      {"the last of two",
       "size= 10kB time=00:00:01.00 bitrate= 81.9kbits/s\rsize= 20kB "
       "time=00:00:02.00 bitrate= 81.9kbits/s",
       20 * 1024, 81900, 0},
      {"not known", "size=N/A time=00:00:05.00 bitrate=N/A speed=5x", 0, 0, 0},
  };
  VXDefinition definition;
  for (const Case& c : cases) {
    auto media = std::make_shared<VXMediaInfo>();
    media->setDuration(10);
    VXConversion job(media, nullptr, &definition);
    VXRunTaskPtr task = VXRunTask::createTask("ffmpeg", 0);
    job.processOutput(task.get(), c.chunk);
    EXPECT_EQ(job.bytesWritten, c.bytes) << c.name;
    // A decimal such as 838.9 has no exact binary form, so the scaled rate may miss the whole
    // number by a little.
    EXPECT_NEAR(job.bitsPerSecond, c.bits, 0.01) << c.name;
    EXPECT_DOUBLE_EQ(job.framesPerSecond, c.fps) << c.name;
  }
}

TEST(ProgressOutputTest, ShouldAbortAnswersTheStopRequest) {
  VXDefinition definition;
  VXConversion job(std::make_shared<VXMediaInfo>(), nullptr, &definition);
  VXRunTaskPtr task = VXRunTask::createTask("RIRivodev", 0);
  EXPECT_FALSE(job.shouldAbort(task.get()));
  // The flag is looked at on the call itself, so the same task gets the other answer as soon as it
  // is set.
  job.bAbort = true;
  EXPECT_TRUE(job.shouldAbort(task.get()));
}

}  // namespace
}  // namespace vexa
