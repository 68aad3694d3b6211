// The smart cut of a copied video: the output has exactly the frames of an
// exact cut, those between keyframes copied bit for bit and the few before
// the first keyframe (and after the last one) encoded again; it decodes
// without an error, and its sound and subtitles keep in step. A codec that
// cannot be joined is encoded whole, and the plan says why; a keyframe cut
// says where it really starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/clip_maker.h"
#include "support/media_probe.h"
#include "support/private_vexa.h"
#include "support/program_run.h"
#include "support/run_traces.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vexa::test {
namespace {

// The video line of a match text without the picture's details: "video
// 0:0: copy h264: smart cut: ..." of "video 0:0: copy h264, 320x180, 25 fps:
// smart cut: ...".
std::string videoLine(const std::string& out) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("video ")) continue;
    size_t head = line.find(": ") + 2;
    size_t comma = line.find(", ", head), colon = line.find(": ", head);
    if (comma < colon) line.erase(comma, colon == std::string::npos ? colon : colon - comma);
    return line;
  }
  return "";
}

// 20 seconds of H.264 with a keyframe every 2 s, sound that begins at 8 s
// and one subtitle cue from 8 s to 9 s; `encoder` options follow the codec.
std::string makeFilm(const TempDir& dir, const std::string& codec, const std::string& name,
                     const std::vector<std::string>& encoder = {}) {
  std::string cues = dir.file("cues.srt");
  writeFile(cues, "1\n00:00:08,000 --> 00:00:09,000\nEight\n\n");
  std::string path = dir.file(name);
  std::vector<std::string> args = {"-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc2=size=320x180:rate=25:duration=20",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "aevalsrc=if(gte(t\\,8)\\,sin(2*PI*440*t)\\,0):s=48000:d=20",
                                   "-i",
                                   cues,
                                   "-map",
                                   "0",
                                   "-map",
                                   "1",
                                   "-map",
                                   "2",
                                   "-c:v",
                                   codec,
                                   "-g",
                                   "50",
                                   "-sc_threshold",
                                   "0",
                                   "-pix_fmt",
                                   "yuv420p",
                                   "-c:a",
                                   "aac",
                                   "-c:s",
                                   "srt"};
  args.insert(args.end(), encoder.begin(), encoder.end());
  args.push_back(path);
  return runFfmpeg(args, path) ? path : "";
}

// The checksums of the decoded frames of the video of `args` (input
// options and input), in display order, each frame as it was decoded.
std::vector<std::string> frameSums(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error"});
  args.insert(args.end(), {"-map", "0:v:0", "-fps_mode", "passthrough", "-pix_fmt", "yuv420p", "-f",
                           "framemd5", "-"});
  ProgramRun run = runProgram(args);
  std::vector<std::string> sums;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(' ') + 1));
  }
  return sums;
}

// The times of the decoded frames of `path`'s video, in display order.
std::vector<double> frameTimes(const std::string& path) {
  ProgramRun run = runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "frame=pts_time", "-of", "csv=p=0", path});
  std::vector<double> times;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) times.push_back(std::atof(line.c_str()));
  }
  return times;
}

double secondsIn(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size());
}

TEST(SmartCutTest, TheOutputHasExactlyTheFramesOfAnExactCut) {
  TempDir dir;
  std::string closed = makeFilm(dir, "libx264", "film.mkv");
  ASSERT_FALSE(closed.empty());
  // As broadcast captures often are: B-frames after a keyframe that are
  // shown before it and refer to the group before.
  std::string open = makeFilm(dir, "libx264", "open.mkv", {"-x264-params", "open-gop=1"});
  ASSERT_FALSE(open.empty());
  struct Case {
    const std::string& film;
    const char* destination;
    const char *start, *end;  // "" for the file's beginning or end
    int encoded;              // frames before the first keyframe and after the last; -1 all
    const char* plan;
  } cases[] = {
      {closed, "mkv", "5.32", "15.2", 17 + 30,
       "video 0:0: copy h264: smart cut: re-encoded from 5.320 s to the keyframe at 6.021 s, "
       "copied from there, re-encoded again from the keyframe at 14.021 s to the end"},
      {closed, "mp4", "5.32", "", 17,
       "video 0:0: copy h264: smart cut: re-encoded from 5.320 s to the keyframe at 6.021 s, "
       "copied from there"},
      // A clip that ends where a group of pictures does is copied whole.
      {closed, "mkv", "6", "12", 0,
       "video 0:0: copy h264: smart cut: copied from the keyframe at 6.021 s"},
      // An end alone: only the last group of pictures is encoded again.
      {closed, "mkv", "", "13.2", 30,
       "video 0:0: copy h264: smart cut: copied from the keyframe at 0.021 s, re-encoded again "
       "from the keyframe at 12.021 s to the end"},
      {closed, "mp4", "", "9.51", 38,
       "video 0:0: copy h264: smart cut: copied from the keyframe at 0.021 s, re-encoded again "
       "from the keyframe at 8.021 s to the end"},
      {open, "mkv", "5.32", "15.2", -1,
       "video 0:0: convert to h264: a cut at 5.320 s: its groups of pictures are open (frames "
       "after a keyframe refer to the group before), which a copy from a keyframe would break, "
       "so the whole video is re-encoded (a keyframe cut keeps the copy)"},
      {open, "mp4", "", "9.51", -1,
       "video 0:0: convert to h264: a clip ending at 9.510 s: its groups of pictures are open "
       "(frames after a keyframe refer to the group before), which a copy from a keyframe would "
       "break, so the whole video is re-encoded (a keyframe cut keeps the copy)"},
  };
  for (const Case& c : cases) {
    const std::string& film = c.film;
    std::string name =
        (&film == &open ? "open-" : "") + std::string(c.destination) + "-" + c.start + "-" + c.end;
    std::vector<std::string> clip;
    if (*c.start) clip.insert(clip.end(), {"--start", c.start});
    if (*c.end) clip.insert(clip.end(), {"--end", c.end});
    std::vector<std::string> match = {"match", film, "--to", c.destination};
    match.insert(match.end(), clip.begin(), clip.end());
    ProgramRun plan = runVexa(match);
    ASSERT_EQ(plan.status, 0) << name << ": " << plan.err;
    EXPECT_EQ(videoLine(plan.out), c.plan) << name;

    std::vector<std::string> convert = {"convert", "-q",       film,     "--to", c.destination,
                                        "-o",      dir.path(), "--name", name};
    convert.insert(convert.end(), clip.begin(), clip.end());
    ProgramRun run = runVexaWithTemp(dir.path(), convert);
    ASSERT_EQ(run.status, 0) << name << ": " << run.err;
    std::string output = dir.file(name + "." + c.destination);
    EXPECT_EQ(runProgram(
                  {"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", output, "-f", "null", "-"})
                  .status,
              0)
        << name << " decodes without an error";

    // The exact cut: the source decoded from the start to the end, and the
    // same cut encoded again, whose frame times the output must have.
    double start = std::atof(c.start);
    std::vector<std::string> range = {"-ss", *c.start ? c.start : "0"};
    if (*c.end) range.insert(range.end(), {"-to", c.end});
    std::vector<std::string> reencode = range;
    range.insert(range.end(), {"-i", film});
    std::string exact = dir.file(name + "-exact.mkv");
    reencode.insert(reencode.end(), {"-i", film, "-map", "0:v:0", "-c:v", "libx264",
                                     "-enc_time_base:v", "-1", "-fps_mode", "passthrough", exact});
    ASSERT_TRUE(runFfmpeg(reencode, exact));
    std::vector<double> times = frameTimes(output);
    std::vector<double> exactTimes = frameTimes(exact);
    ASSERT_EQ(times.size(), exactTimes.size()) << name;
    for (size_t i = 0; i < times.size(); ++i) {
      EXPECT_NEAR(times[i], exactTimes[i], 0.0015) << name << " frame " << i;
    }
    std::vector<std::string> source = frameSums(range);
    std::vector<std::string> written = frameSums({"-i", output});
    ASSERT_EQ(written.size(), source.size()) << name;
    if (c.encoded >= 0) {
      int differing = 0;
      for (size_t i = 0; i < written.size(); ++i) differing += written[i] != source[i];
      EXPECT_EQ(differing, c.encoded) << name << ": every frame between keyframes is the source's";
    }

    // The sound begins at 8 s of the source and the cue shows at 8 s.
    ProgramRun silence = runProgram({"ffmpeg", "-nostdin", "-hide_banner", "-i", output, "-map",
                                     "0:a:0", "-af", "silencedetect=d=0.5", "-f", "null", "-"});
    EXPECT_NEAR(secondsIn(silence.err, "silence_end: "), 8 - start, 0.05) << name;
    ProgramRun cue = runProgram({"ffprobe", "-v", "error", "-select_streams", "s:0",
                                 "-show_entries", "packet=pts_time", "-of", "csv=p=0", output});
    // MP4 timed text begins with an empty sample up to the first cue.
    std::string last = cue.out.substr(0, cue.out.find_last_not_of("\n") + 1);
    last = last.substr(last.find_last_of('\n') + 1);
    EXPECT_NEAR(std::atof(last.c_str()), 8 - start, 0.05) << name << ": " << cue.out;
  }
}

TEST(SmartCutTest, ThePlannedCommandsPastedIntoAShellWriteTheSameCut) {
  TempDir dir;
  std::string film = makeFilm(dir, "libx264", "film.mkv");
  ASSERT_FALSE(film.empty());
  std::vector<std::string> clip = {"--to", "mkv", "--start", "5.32", "--end", "15.2"};
  std::vector<std::string> match = {"match", film, "--args"};
  match.insert(match.end(), clip.begin(), clip.end());
  ProgramRun plan = runVexa(match);
  ASSERT_EQ(plan.status, 0) << plan.err;
  ProgramRun pasted = runProgram({"sh", "-c", "cd " + dir.path() + " && set -e\n" + plan.out});
  ASSERT_EQ(pasted.status, 0) << plan.out << pasted.err;
  std::vector<std::string> convert = {"convert", "-q", film, "-o", dir.path(), "--name", "cut"};
  convert.insert(convert.end(), clip.begin(), clip.end());
  ProgramRun run = runVexaWithTemp(dir.path(), convert);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> written = frameSums({"-i", dir.file("cut.mkv")});
  EXPECT_EQ(written.size(), 247u);
  EXPECT_EQ(frameSums({"-i", dir.file("film-1.mkv")}), written);
}

TEST(SmartCutTest, ACodecThatCannotBeJoinedIsEncodedWholeAndAKeyframeCutSaysWhereItStarts) {
  TempDir dir;
  std::string film = makeFilm(dir, "libx265", "film.mkv");
  ASSERT_FALSE(film.empty());
  ProgramRun plan = runVexa({"match", film, "--to", "mkv", "--start", "5.32"});
  EXPECT_EQ(videoLine(plan.out),
            "video 0:0: convert to hevc: a cut at 5.320 s: hevc cannot be joined safely after a "
            "re-encoded start, so the whole video is re-encoded (a keyframe cut keeps the copy)");
  ProgramRun fast = runVexa({"match", film, "--to", "mkv", "--start", "5.32", "--keyframe-cut"});
  EXPECT_EQ(videoLine(fast.out),
            "video 0:0: copy hevc: keyframe cut: starts at the keyframe at 4.021 s, 1.299 s before "
            "the 5.320 s asked");
}

TEST(SmartCutTest, ProgressRunsThroughThePiecesAndTheJoinWithoutGoingBack) {
  TempDir dir, tools;
  // Keyframes every 3 s: 2.5 s encoded again before the first one.
  std::string film = makeFilm(dir, "libx264", "film.mkv", {"-g", "75"});
  ASSERT_FALSE(film.empty());
  // ffmpeg at the pace of the picture, so that each stage lasts seconds;
  // the final run, which reads the joined pieces, notes when it starts.
  std::string joinStarted = dir.file("join-started");
  writeScript(tools.file("ffmpeg"), "case \"$*\" in *concat*) date +%s.%N > " + joinStarted +
                                        ";; esac\nexec ffmpeg -re \"$@\"\n");
  // Each progress line as it arrives, with the time it arrived.
  std::string script = "env VEXA_TOOL_PATH=" + tools.path() + " TMPDIR=" + dir.path() + " " +
                       VEXA_TEST_BUILD_DIR "/cli/vexa convert " + film + " --to mkv --start 0.5 " +
                       "--end 6.5 -o " + dir.path() + " --name cut --progress json 2>&1 | " +
                       "while IFS= read -r line; do echo \"$(date +%s.%N) $line\"; done";
  ProgramRun run = runProgram({"sh", "-c", script});
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_TRUE(std::filesystem::exists(dir.file("cut.mkv"))) << run.out;
  std::ifstream noted(joinStarted);
  double join = 0;
  ASSERT_TRUE(noted >> join) << "the pieces were never joined";
  std::vector<double> before, after;  // the fractions shown before the join and since
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    size_t space = line.find(' ');
    nlohmann::json event = nlohmann::json::parse(line.substr(space + 1), nullptr, false);
    if (!event.is_object() || event.value("event", "") != "progress") continue;
    (std::atof(line.c_str()) < join ? before : after).push_back(event.value("fraction", -1.0));
  }
  std::vector<double> all = before;
  all.insert(all.end(), after.begin(), after.end());
  for (size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i], all[i - 1]) << "at " << i;
  ASSERT_FALSE(before.empty()) << run.out;
  ASSERT_FALSE(after.empty()) << run.out;
  EXPECT_GT(before.back(), 0) << "no progress shown while the pieces were written";
  EXPECT_GT(after.back(), before.back()) << "no progress shown while they were joined";
}

TEST(SmartCutTest, ACancelStopsEveryPieceAndLeavesNoWorkingFiles) {
  TempDir dir, out, temp, tools;
  std::string film = makeFilm(dir, "libx264", "film.mkv");
  ASSERT_FALSE(film.empty());
  // At the pace of the picture, so that the pieces are still being written.
  writeScript(tools.file("ffmpeg"), "exec ffmpeg -re \"$@\"\n");
  std::vector<std::string> args = {"env",
                                   "TMPDIR=" + temp.path(),
                                   "VEXA_TOOL_PATH=" + tools.path(),
                                   VEXA_TEST_BUILD_DIR "/cli/vexa",
                                   "convert",
                                   "-q",
                                   film,
                                   "--to",
                                   "mkv",
                                   "--start",
                                   "5.32",
                                   "--end",
                                   "15.2",
                                   "-o",
                                   out.path()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawnp(&pid, "env", nullptr, nullptr, argv.data(), environ), 0);
  // The copy between the keyframes is written beside the encoded tail.
  auto writing = [&](const char* piece) {
    return !processesMentioning({temp.path(), piece}).empty();
  };
  bool started = waitFor([&] { return writing("VexaMiddle.ts") && writing("VexaTail.ts"); });
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(started) << "the pieces were never written together";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
  EXPECT_EQ(processesMentioning(temp.path()), std::vector<pid_t>()) << "a piece still runs";
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
  EXPECT_EQ(filesUnder(temp.path(), "Vexa"), std::vector<std::string>());
}

}  // namespace
}  // namespace vexa::test
