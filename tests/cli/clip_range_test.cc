// A clip of the source: --start, --end and --limit read SECONDS, MM:SS and
// HH:MM:SS[.mmm]; a copied video is cut on the very frame asked for unless
// --keyframe-cut asks for the fast cut; a time the file cannot have is
// refused naming the file's length.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/media_probe.h"
#include "support/private_vexa.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

// Four seconds of H.264 at 25 frames per second with keyframes at 0 and 2
// s only, and AAC: a copy cannot start between them.
std::string makeSparseKeyframes(const TempDir& dir) {
  // With `-g 50` at 25 frames per second a keyframe is due every 50 frames, so the 100 frames have
  // them at 0 and 50, which is 0 s and 2 s. The expected plan texts below depend on that spacing.
  std::string path = dir.file("film.mp4");
  bool made = runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=4", "-f",
                         "lavfi", "-i", "sine=duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                         "-g", "50", "-c:a", "aac", path},
                        path);
  // An empty path stands for a failed encode; the tests assert on it before they use the film.
  return made ? path : "";
}

// The value after `option` in vexa's --args output; "" when absent.
std::string valueAfter(std::string args, const std::string& option) {
  // An argument that itself holds a space is split too, so only values without spaces come back
  // whole.
  std::replace(args.begin(), args.end(), ' ', '\n');  // one argument a line
  // The leading newline lets an option at the very start match, and the newlines on both sides of
  // the search text keep `-t` from matching inside `-to`.
  std::string lines = "\n" + args;
  size_t at = lines.find("\n" + option + "\n");
  if (at == std::string::npos) return "";
  // `at` is the newline before the option, so the 2 skips that one and the one after it: for
  // "\n-ss\n1.500" at 0, the value starts at 0 + 3 + 2 = 5.
  size_t start = at + option.size() + 2;
  // When the value is the last line, `find` gives npos and `substr` takes everything up to the
  // end.
  return lines.substr(start, lines.find('\n', start) - start);
}

TEST(ClipRangeTest, TimesReadAsSecondsMinutesAndHours) {
  TempDir dir;
  std::string film = makeSparseKeyframes(dir);
  ASSERT_FALSE(film.empty());
  struct Case {
    std::vector<std::string> options;
    // An expected "" means the option must be missing, since valueAfter gives "" for that. An end
    // time comes out as a length: 3.5 less the start at 2 is 1.500.
    const char *start, *length;  // -ss and -t; "" when absent
  } cases[] = {
      {{"--start", "1.5"}, "1.500", ""},
      {{"--start", "0:01.250"}, "1.250", ""},
      {{"--start", "00:00:02", "--end", "00:00:03.5"}, "2.000", "1.500"},
      {{"--end", "0:03"}, "", "3.000"},
      {{"--start", "1", "--limit", "0:00.5"}, "1.000", "0.500"},
      {{"--limit", "2"}, "", "2.000"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"match", film, "--to", "mkv", "--args"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramRun run = runVexa(args);
    ASSERT_EQ(run.status, 0) << c.options[1] << ": " << run.err;
    // The last command writes the output; a smart cut's pieces come before it.
    std::string last = run.out.substr(0, run.out.find_last_not_of('\n') + 1);
    // With a single command there is no newline left, so `find_last_of` gives npos, the + 1 wraps
    // it to 0 and the whole text is kept.
    last = last.substr(last.find_last_of('\n') + 1);
    EXPECT_EQ(valueAfter(last, "-ss"), c.start) << c.options[1];
    EXPECT_EQ(valueAfter(last, "-t"), c.length) << c.options[1];
  }
}

// Malformed times are answered with the accepted forms, well-formed but impossible ones with the
// file's length or the clip's start. Both must end in status 2, from planning and converting
// alike.
TEST(ClipRangeTest, TimesTheFileCannotHaveAreRefusedNamingItsLength) {
  TempDir dir;
  std::string film = makeSparseKeyframes(dir);
  ASSERT_FALSE(film.empty());
  const std::string forms =
      "(use SECONDS, MM:SS or HH:MM:SS[.mmm], such as 90, 1:30 or 0:01:30.500)";
  struct Case {
    std::vector<std::string> options;
    std::string says;
  } cases[] = {
      {{"--start", "-5"}, "--start: not a time: -5 " + forms},
      {{"--start", "1e300"}, "--start: not a time: 1e300 " + forms},
      {{"--limit", "99999999999999999999"}, "--limit: not a time: 99999999999999999999 " + forms},
      {{"--end", "1:60"}, "--end: not a time: 1:60 " + forms},
      {{"--start", "1:2:3:4"}, "--start: not a time: 1:2:3:4 " + forms},
      {{"--start", "9"}, film + ": --start 9 is past the end (the file is 0:04.0"},
      {{"--start", "1:00:00"}, film + ": --start 1:00:00 is past the end (the file is 0:04.0"},
      {{"--end", "0:05"}, film + ": --end 0:05 is past the end (the file is 0:04.0"},
      {{"--limit", "0"}, film + ": --limit must be more than 0 (the file is 0:04.0"},
      {{"--start", "2", "--end", "1.5"}, film + ": --end 1.5 must come after the start (0:02.000)"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"match", "convert"}) {
      std::vector<std::string> args = {command, film, "--to", "mkv", "-o", dir.path()};
      // `match` is run without an output folder: the first four arguments are kept, which drops
      // `-o` and its value.
      if (std::string(command) == "match") args.resize(4);
      args.insert(args.end(), c.options.begin(), c.options.end());
      ProgramRun run = runVexaWithTemp(dir.path(), args);
      EXPECT_EQ(run.status, 2) << command << " " << c.options[1] << ": " << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << command << ": " << run.err;
      // 1e300 written out in full would alone take 301 digits, so the message has to repeat the
      // time as it was typed.
      EXPECT_LT(run.err.size(), 300u) << "no number hundreds of digits long";
    }
  }
}

// The PSNR of the first frame of `clip` against frame `n` of `source`.
double firstFrameAgainst(const std::string& clip, const std::string& source, int n) {
  // Input 0 is the clip and input 1 the source. `select` counts frames from 0, and both branches
  // have their timestamps reset to 0 so that psnr compares exactly this one pair. The backslash
  // keeps the comma inside `eq()` from ending the filter.
  ProgramRun run = runProgram(
      {"ffmpeg", "-nostdin", "-hide_banner", "-i", clip, "-i", source, "-filter_complex",
       "[1:v]select=eq(n\\," + std::to_string(n) +
           "),setpts=PTS-STARTPTS[r];[0:v]trim=end_frame=1,setpts=PTS-STARTPTS[o];[o][r]psnr",
       "-f", "null", "-"});
  // The score is read from ffmpeg's log on stderr, 8 characters past the start of "average:". A
  // run without a score counts as 0 and so fails the lower bound of the test.
  size_t at = run.err.find("average:");
  return at == std::string::npos ? 0 : std::atof(run.err.c_str() + at + 8);
}

int decodedFrames(const std::string& path) {
  // `-count_frames` makes ffprobe decode the stream and count what comes out, rather than rely on
  // a count stored in the container.
  ProgramRun run = runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v",
                               "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
  return std::atoi(run.out.c_str());
}

TEST(ClipRangeTest, ACopiedVideoIsCutOnTheFrameAskedForUnlessAKeyframeCutIsAsked) {
  TempDir dir;
  std::string film = makeSparseKeyframes(dir);
  ASSERT_FALSE(film.empty());
  // The clip runs from 1 s to 2 s while the keyframes are at 0 s and 2 s, so none falls inside it
  // to resume copying from. That forces the full re-encode the plan has to explain.
  ProgramRun plan = runVexa({"match", film, "--to", "mkv", "--start", "1", "--end", "2"});
  EXPECT_NE(plan.out.find("\nvideo 0:0: convert to h264, 160x90, 25 fps, quality CRF 22: a cut "
                          "at 1.000 s: no keyframe follows the cut inside the clip to copy from, "
                          "so the whole video is re-encoded (a keyframe cut keeps the copy)\n"),
            std::string::npos)
      << plan.out;
  ProgramRun fast =
      runVexa({"match", film, "--to", "mkv", "--start", "1", "--end", "2", "--keyframe-cut"});
  EXPECT_NE(fast.out.find("\nvideo 0:0: copy h264, 160x90, 25 fps: keyframe cut: starts at the "
                          "keyframe at 0.000 s, 1.000 s before the 1.000 s asked\n"),
            std::string::npos)
      << fast.out;

  ProgramRun run =
      runVexaWithTemp(dir.path(), {"convert", "-q", film, "--to", "mkv", "-o", dir.path(), "--name",
                                   "cut", "--start", "1", "--end", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string cut = dir.file("cut.mkv");
  EXPECT_EQ(decodedFrames(cut), 25) << "one second at 25 frames per second, no more";
  // Frame 25 of the source is the first one, not the keyframe before it
  // nor a neighbour.
  double exact = firstFrameAgainst(cut, film, 25);
  // The cut is re-encoded, so its first frame is close to the source's frame 25 but need not be
  // identical. The 5 dB margins over frames 24 and 0 show that it matches this frame rather than
  // merely a similar one.
  EXPECT_GT(exact, 30);
  EXPECT_GT(exact, firstFrameAgainst(cut, film, 24) + 5);
  EXPECT_GT(exact, firstFrameAgainst(cut, film, 0) + 5);
  // `-xerror` makes ffmpeg stop with a failing status on an error it could otherwise log and carry
  // on from.
  EXPECT_EQ(
      runProgram({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", cut, "-f", "null", "-"})
          .status,
      0)
      << "it decodes without an error";
  std::vector<nlohmann::json> audio = streamsOf(probeAll(cut), "audio");
  ASSERT_EQ(audio.size(), 1u);
  // ffprobe's JSON gives the duration as a string, hence the `atof`; a missing one reads as 0 and
  // fails the check below.
  double seconds = std::atof(probeAll(cut)["format"].value("duration", "0").c_str());
  EXPECT_NEAR(seconds, 1.0, 0.1) << "the sound keeps in step with the picture";
}

}  // namespace
}  // namespace vexa::test
