// A file that a destination cannot take is refused at match time, by
// `match` and `convert` alike, with the no-match status and the reason,
// never converted into an empty or broken file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

// Feeds clips that lack a needed stream, or have it ruled out by an option, to both commands and
// compares the exit status and the complete error text. The sources are built first, then a table
// pairs each argument list with the reason expected for it. Every case runs once per command, and
// only convert gets an output path. That path is shared by the cases, so the single look at the
// disk after the loop covers them together.
TEST(MatchRefusalsTest, FilesWithoutWhatTheDestinationWritesAreNoMatchWithTheReason) {
  TempDir dir;
  std::string song = dir.file("song.ogg");
  std::string film = dir.file("silent.mp4");
  std::string clip = makeMp4H264Aac(dir.path());
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libvorbis", song}, song));
  ASSERT_TRUE(runFfmpeg(
      {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-c:v", "libx264", film},
      film));
  ASSERT_FALSE(clip.empty());
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{song, "--to", "avi"}, "avi writes video, and the file has no video stream"},
      {{film, "--to", "mp3"}, "the file has no audio stream, and mp3 writes audio only"},
      {{film, "--to", "flac"}, "the file has no audio stream, and flac writes audio only"},
      {{clip, "--to", "avi", "--audio-only"}, "avi writes video, and audio only was asked for"},
      {{clip, "--to", "mp3", "--video-only"},
       "video only was asked for, and mp3 writes audio only"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"match", "convert"}) {
      std::vector<std::string> args = {command};
      args.insert(args.end(), c.args.begin(), c.args.end());
      if (std::string(command) == "convert") args.insert(args.end(), {"-o", dir.file("out")});
      ProgramRun run = runShippedVexa(args);
      // Relies on each case listing the source first and the destination third.
      std::string label = std::string(command) + " " + c.args[0] + " " + c.args[2];
      EXPECT_EQ(run.status, 4) << label << ": " << run.err;
      // Equality on the whole text also catches extra warnings.
      EXPECT_EQ(run.err,
                "vexa: " + c.args[0] + ": Unable to match file for conversion: " + c.reason + "\n")
          << label;
    }
  }
  // A missing path and an empty folder both pass, so convert may make the folder before it
  // refuses.
  EXPECT_TRUE(!std::filesystem::exists(dir.file("out")) ||
              std::filesystem::is_empty(dir.file("out")))
      << "nothing is written for a refusal";
}

}  // namespace
}  // namespace vexa::test
