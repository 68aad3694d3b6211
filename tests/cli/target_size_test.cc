// Rate control from the command line: --target-size makes the whole output
// land within 2 % under the size (the audio lowered only when the size
// cannot be reached otherwise), a size that cannot be reached is refused
// before anything runs, naming the smallest one, and --video-bitrate sets
// the video's rate. Both re-encode in two passes whose working files go
// with the run, whether it ends or is cancelled in either pass.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/media_probe.h"
#include "support/private_vexa.h"
#include "support/program_run.h"
#include "support/run_traces.h"
#include "support/temp_dir.h"

// Generates short test clips with ffmpeg, runs the vexa program on them as a separate process, and
// judges it by exit status, printed text and what a probe reads from the output files. Where a
// plan is enough, the `match` command is run; `convert` is run where a file has to exist. Tests
// that look for leftovers give the program a temporary directory of its own and afterwards expect
// no "Vexa" entries in it. `environ` is declared for the cancel test, which spawns the program
// itself because it needs the process id to signal.
extern char** environ;

namespace vexa {
namespace {

namespace fs = std::filesystem;

// A clip small in pixels, so that two passes of it are quick; `audio` is
// the encoder of its sound (aac is copied by the MP4 destinations, flac
// converted).
std::string makeClip(const test::TempDir& dir, const std::string& name, double seconds,
                     const std::string& audio = "aac") {
  std::string path = dir.file(name);
  std::string length = std::to_string(seconds);
  bool made =
      test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=256x144:rate=25:duration=" + length,
                       "-f", "lavfi", "-i", "sine=frequency=440:duration=" + length, "-c:v",
                       "libx264", "-crf", "18", "-c:a", audio, path},
                      path);
  // An empty path stands for failure, so callers assert on it before passing the path on.
  return made ? path : "";
}

// Takes the first stream of the type. The probe gives `bit_rate` as a string, hence the atof; a
// missing stream or a missing rate both come back as 0, which fails the lower bounds checked on
// audio.
double streamRate(const nlohmann::json& probe, const std::string& type) {
  std::vector<nlohmann::json> streams = test::streamsOf(probe, type);
  if (streams.empty()) return 0;
  return std::atof(streams[0].value("bit_rate", "0").c_str());
}

// In 30 s, 1,000,000 bytes allow about 267 kbit/s for video, audio and container together. The
// accepted range is 980,000 to 1,000,000 bytes, the same for each codec.
TEST(TargetSizeTest, TheOutputLandsWithinTwoPercentUnderTheSize) {
  test::TempDir dir, temp;
  std::string source = makeClip(dir, "source.mp4", 30);
  ASSERT_FALSE(source.empty());
  // `destination` is both the `--to` value and the output's name, so the three runs write three
  // different files.
  struct Case {
    const char* destination;
    const char* codec;
  } cases[] = {{"mp4", "h264"}, {"hevc", "hevc"}, {"av1", "av1"}};
  const double size = 1e6;
  for (const Case& c : cases) {
    test::ProgramRun run = test::runVexaWithTemp(
        temp.path(), {"convert", "-q", source, "--to", c.destination, "-o", dir.path(), "--name",
                      c.destination, "--target-size", "1M"});
    ASSERT_EQ(run.status, 0) << c.destination << ": " << run.err;
    std::string output = dir.file(std::string(c.destination) + ".mp4");
    double bytes = static_cast<double>(fs::file_size(output));
    EXPECT_LE(bytes, size) << c.destination;
    EXPECT_GE(bytes, size * 0.98) << c.destination;
    nlohmann::json probe = test::probeOrEmpty(output);
    std::vector<nlohmann::json> video = test::streamsOf(probe, "video");
    // Has to stop the test here: `video[0]` and the `format` entry read below need a probe that
    // succeeded.
    ASSERT_EQ(video.size(), 1u) << c.destination;
    EXPECT_EQ(video[0].value("codec_name", ""), c.codec);
    // Guards against meeting the size by cutting the clip short.
    EXPECT_NEAR(std::atof(probe["format"].value("duration", "0").c_str()), 30, 0.2)
        << c.destination;
    EXPECT_EQ(test::filesUnder(temp.path(), "Vexa"), std::vector<std::string>()) << c.destination;
  }
}

TEST(TargetSizeTest, TheAudioIsLoweredOnlyWhenTheSizeCannotBeReachedOtherwise) {
  test::TempDir dir, temp;
  // FLAC becomes AAC at 160 kbit/s in MP4: 600 KB in 30 s, over the 400K asked.
  std::string source = makeClip(dir, "source.mkv", 30, "flac");
  ASSERT_FALSE(source.empty());
  // At 30 s, 1500K is 400 kbit/s in total, which leaves about 240 for video beside 160 of audio.
  // 400K is about 107 kbit/s, less than that audio alone, so here the audio has to give way.
  struct Case {
    const char* size;
    double bytes;
    double lowestAudio, highestAudio;
    bool lowered;
  } cases[] = {{"1500K", 1.5e6, 120e3, 170e3, false}, {"400K", 4e5, 40e3, 70e3, true}};
  for (const Case& c : cases) {
    test::ProgramRun plan =
        test::runVexa({"match", source, "--to", "mp4", "--target-size", c.size});
    ASSERT_EQ(plan.status, 0) << c.size << ": " << plan.err;
    // Compares two booleans, so the note must be absent in the first case as well as present in
    // the second.
    EXPECT_EQ(plan.out.find("lowered for target-size") != std::string::npos, c.lowered)
        << c.size << ": " << plan.out;
    test::ProgramRun run =
        test::runVexaWithTemp(temp.path(), {"convert", "-q", source, "--to", "mp4", "-o",
                                            dir.path(), "--name", c.size, "--target-size", c.size});
    ASSERT_EQ(run.status, 0) << c.size << ": " << run.err;
    std::string output = dir.file(std::string(c.size) + ".mp4");
    double bytes = static_cast<double>(fs::file_size(output));
    EXPECT_LE(bytes, c.bytes) << c.size;
    EXPECT_GE(bytes, c.bytes * 0.98) << c.size;
    double audio = streamRate(test::probeOrEmpty(output), "audio");
    // The ranges do not overlap: 120 to 170 kbit/s is audio left at its usual rate, 40 to 70 is
    // audio that was lowered but kept.
    EXPECT_GE(audio, c.lowestAudio) << c.size;
    EXPECT_LE(audio, c.highestAudio) << c.size;
  }
}

TEST(TargetSizeTest, ASizeThatCannotBeReachedIsRefusedNamingTheSmallest) {
  test::TempDir dir, temp;
  std::string source = makeClip(dir, "source.mkv", 30, "flac");
  ASSERT_FALSE(source.empty());
  // The first element spells out its type so that the list's element type can be deduced for the
  // second. The loop copies each one because the shared options are appended to it.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"match", source}, {"convert", source, "-o", dir.path()}}) {
    args.insert(args.end(), {"--to", "mp4", "--target-size", "100K"});
    test::ProgramRun run = test::runVexaWithTemp(temp.path(), args);
    EXPECT_EQ(run.status, 2) << args[0] << ": " << run.err;
    EXPECT_NE(run.err.find("target-size 100K cannot be reached: the smallest size of this 30.0 s "
                           "output is "),
              std::string::npos)
        << args[0] << ": " << run.err;
  }
  // Must come before the conversion further down, which writes this same source.mp4 when it
  // succeeds.
  EXPECT_FALSE(fs::exists(dir.file("source.mp4"))) << "nothing ran";
  EXPECT_EQ(test::filesUnder(temp.path(), "Vexa"), std::vector<std::string>());

  // The smallest size named is one a conversion reaches.
  test::ProgramRun refused =
      test::runVexa({"match", source, "--to", "mp4", "--target-size", "100K"});
  // Relies on the size being the last word of the message: text ending in "output is 312K" and a
  // newline yields "312K" once the newline is stripped below.
  std::string smallest = refused.err.substr(refused.err.rfind(' ') + 1);
  smallest.erase(smallest.find_last_not_of("\n") + 1);
  test::ProgramRun run = test::runVexaWithTemp(
      temp.path(),
      {"convert", "-q", source, "--to", "mp4", "-o", dir.path(), "--target-size", smallest});
  ASSERT_EQ(run.status, 0) << smallest << ": " << run.err;
  ASSERT_EQ(smallest.back(), 'K') << smallest;
  // atof stops at the K, and K counts 1000 bytes, so "312K" becomes 312,000. Just the upper limit
  // is checked here, not the 2 % floor.
  double limit = std::atof(smallest.c_str()) * 1000;
  EXPECT_LE(static_cast<double>(fs::file_size(dir.file("source.mp4"))), limit) << smallest;
}

TEST(TargetSizeTest, TheVideoBitRateIsMetAndReencodesACopiedVideo) {
  test::TempDir dir, temp;
  std::string source = makeClip(dir, "source.mp4", 10);
  ASSERT_FALSE(source.empty());
  // Matroska would copy the H.264 video as it is.
  test::ProgramRun plan =
      test::runVexa({"match", source, "--to", "mkv", "--video-bitrate", "300k"});
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_NE(plan.out.find("video 0:0: convert to h264, 256x144, 25 fps, 300 kbit/s: video-bitrate "
                          "300k asked for: a copy would "
                          "keep the source's rate (300 kbit/s, two passes)"),
            std::string::npos)
      << plan.out;
  // The subtraction at the end of this test depends on the audio being copied, since its rate is
  // read from the source.
  EXPECT_NE(plan.out.find("audio 0:0: copy"), std::string::npos) << plan.out;
  test::ProgramRun run = test::runVexaWithTemp(
      temp.path(),
      {"convert", "-q", source, "--to", "mkv", "-o", dir.path(), "--video-bitrate", "300k"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string output = dir.file("source.mkv");
  // Matroska gives no stream rates: the file's, less the copied audio's.
  nlohmann::json probe = test::probeOrEmpty(output);
  double total = std::atof(probe["format"].value("bit_rate", "0").c_str());
  double audio = streamRate(test::probeOrEmpty(source), "audio");
  // The difference still contains the container's overhead, so the tolerance is 6 %: 282 to 318
  // kbit/s.
  EXPECT_NEAR(total - audio, 300e3, 300e3 * 0.06) << total << " - " << audio;
  EXPECT_EQ(test::filesUnder(temp.path(), "Vexa"), std::vector<std::string>());
}

// `match` is enough here, as these errors come from reading the options; a one-second clip serves
// as a valid source.
TEST(TargetSizeTest, ARateOrSizeThatIsNoneIsAUsageError) {
  test::TempDir dir;
  std::string source = makeClip(dir, "source.mp4", 1);
  ASSERT_FALSE(source.empty());
  // `option` is a list so that one case can give two options together. `error` is matched as a
  // part of standard error, so it may stop in mid-sentence.
  struct Case {
    std::vector<std::string> option;
    const char* error;
  } cases[] = {
      {{"--target-size", "big"}, "target-size cannot be \"big\" (it takes a size such as 700M"},
      {{"--target-size", "-5M"}, "target-size cannot be \"-5M\""},
      {{"--target-size", "4.7X"}, "target-size cannot be \"4.7X\""},
      {{"--video-bitrate", "fast"},
       "video-bitrate cannot be \"fast\" (it takes a bit rate such as"},
      {{"--video-bitrate", "300k", "--target-size", "1M"},
       "give video-bitrate or target-size, not both"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"match", source, "--to", "mp4"};
    args.insert(args.end(), c.option.begin(), c.option.end());
    test::ProgramRun run = test::runVexa(args);
    EXPECT_EQ(run.status, 2) << c.option[1] << ": " << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.option[1] << ": " << run.err;
  }
}

TEST(TargetSizeTest, ACancelInEitherPassStopsTheRunAndLeavesNoWorkingFiles) {
  // `out` is kept apart from `dir`, which holds the source, so that it can be checked for being
  // completely empty.
  test::TempDir dir, out, temp, tools;
  std::string source = makeClip(dir, "source.mp4", 20);
  ASSERT_FALSE(source.empty());
  // The real ffmpeg at the pace of playback, so that each pass is still
  // running when the cancel comes.
  test::writeScript(tools.file("ffmpeg"), "exec ffmpeg -re \"$@\"\n");
  for (const char* pass : {"-pass:0 1", "-pass:0 2"}) {
    std::string vexa = VEXA_TEST_BUILD_DIR "/cli/vexa";
    // env sets the two variables for the child alone and then replaces itself with vexa, so the
    // spawned pid is vexa's own: it gets the signal directly and its status is the one waited for.
    std::vector<std::string> args = {"env",
                                     "TMPDIR=" + temp.path(),
                                     "VEXA_TOOL_PATH=" + tools.path(),
                                     vexa,
                                     "convert",
                                     "-q",
                                     source,
                                     "--to",
                                     "mp4",
                                     "-o",
                                     out.path(),
                                     "--video-bitrate",
                                     "200k"};
    // These pointers go into the strings of `args`, which must stay unchanged until the spawn. The
    // list ends with a null pointer, as exec requires.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawnp(&pid, "env", nullptr, nullptr, argv.data(), environ), 0);
    // The pass number tells the two passes apart, and the temporary directory keeps ffmpeg
    // processes of other runs from matching.
    std::string running = std::string(pass) + " -passlogfile:0 " + temp.path();
    // The result is kept and asserted after the kill and waitpid, so that a pass that does not
    // start leaves no child running.
    bool started = test::waitFor([&] { return !test::processesMentioning(running).empty(); });
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(started) << pass << " never ran";
    // 130 is 128 plus SIGINT's number, 2. WIFEXITED requires that vexa handled the signal and
    // exited by itself rather than being killed by it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << pass << ": " << status;
    EXPECT_TRUE(test::waitFor([&] { return test::processesMentioning(running).empty(); })) << pass;
    // Also keeps the second round honest, as both rounds share this directory.
    EXPECT_TRUE(fs::is_empty(out.path())) << pass;
    EXPECT_EQ(test::filesUnder(temp.path(), "Vexa"), std::vector<std::string>()) << pass;
  }
}

TEST(TargetSizeTest, ProgressRunsThroughBothPassesWithoutGoingBack) {
  test::TempDir dir, temp, tools;
  std::string source = makeClip(dir, "source.mp4", 12);
  ASSERT_FALSE(source.empty());
  // `-re` goes before the other arguments, so it applies to the first input and reads it at
  // playback speed. That makes each pass last long enough to report progress midway.
  test::writeScript(tools.file("ffmpeg"), "exec ffmpeg -re \"$@\"\n");
  test::ProgramRun run =
      test::runProgram({"env", "TMPDIR=" + temp.path(), "VEXA_TOOL_PATH=" + tools.path(),
                        VEXA_TEST_BUILD_DIR "/cli/vexa", "convert", source, "--to", "mp4", "-o",
                        dir.path(), "--video-bitrate", "2M", "--progress", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<double> fractions;
  // Both streams are searched, so the test does not depend on which one carries the events.
  std::istringstream lines(run.err + run.out);
  for (std::string line; std::getline(lines, line);) {
    // With exceptions turned off, a line that is not JSON gives a discarded value, which
    // is_object() rejects.
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_object() && event.value("event", "") == "progress") {
      // A missing fraction counts as -1, which fails the ordering check below if it follows a
      // valid one.
      fractions.push_back(event.value("fraction", -1.0));
    }
  }
  ASSERT_GE(fractions.size(), 4u) << run.err;
  bool firstPass = false, secondPass = false;
  for (size_t i = 0; i < fractions.size(); ++i) {
    if (i > 0) EXPECT_GE(fractions[i], fractions[i - 1]) << "at " << i;
    // The two windows leave 0.35 to 0.5 unclaimed, so the exact point where the passes change over
    // does not matter. 0 and 1 are left out because reports at the very start or end would not
    // show movement within a pass.
    firstPass = firstPass || (fractions[i] > 0 && fractions[i] < 0.35);
    secondPass = secondPass || (fractions[i] > 0.5 && fractions[i] < 1);
  }
  EXPECT_TRUE(firstPass) << "no progress shown during the first pass";
  EXPECT_TRUE(secondPass) << "no progress shown during the second pass";
}

}  // namespace
}  // namespace vexa
