// The knobs of a destination on the command line: --quality trades size
// for fidelity, --max-size bounds the picture without stretching or
// enlarging it, and values a destination does not take are refused with
// what it takes.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/media_probe.h"
#include "support/private_vexa.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

// An MPEG-4 Part 2 clip at high quality, so that every destination encodes it.
std::string makeClip(const test::TempDir& dir, const std::string& name, const std::string& size,
                     double seconds = 1.0) {
  std::string path = dir.file(name);
  // Picture and tone get the same duration, so neither stream outlasts the other.
  bool made =
      test::runFfmpeg({"-f", "lavfi", "-i",
                       "testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds),
                       "-f", "lavfi", "-i", "sine=duration=" + std::to_string(seconds), "-c:v",
                       "mpeg4", "-q:v", "2", "-c:a", "aac", path},
                      path);
  // An empty path tells the caller that ffmpeg failed; the tests assert on it before using the
  // clip.
  return made ? path : "";
}

// The average PSNR of `output` against `source`, in dB; 0 when not measured.
double psnr(const std::string& output, const std::string& source) {
  // The psnr filter compares its two inputs frame by frame and logs a summary to stderr. The null
  // muxer discards the frames, so no file is written.
  test::ProgramRun run = test::runProgram({"ffmpeg", "-nostdin", "-hide_banner", "-i", output, "-i",
                                           source, "-lavfi", "psnr", "-f", "null", "-"});
  size_t at = run.err.find("average:");
  // 8 is the length of "average:". From "average:34.56 min:30.10" atof starts at the 3 and stops
  // at the space, giving 34.56.
  return at == std::string::npos ? 0 : std::atof(run.err.c_str() + at + 8);
}

// Encodes one source at low and at high for three destinations, then compares the two files by
// size and by PSNR against the source. Size alone would not do, since a larger file could still
// look worse.
TEST(KnobsTest, HigherQualityIsLargerAndCloserToTheSource) {
  test::TempDir dir;
  std::string source = makeClip(dir, "source.avi", "320x180");
  ASSERT_FALSE(source.empty());
  for (const char* destination : {"mp4", "hevc", "av1"}) {
    std::uintmax_t size[2];
    double fidelity[2];
    const char* levels[] = {"low", "high"};
    for (int i = 0; i < 2; ++i) {
      // The level is part of the name, so the low and high files sit side by side in one folder.
      std::string base = std::string(destination) + "-" + levels[i];
      test::ProgramRun run =
          test::runVexaWithTemp(dir.path(), {"convert", "-q", source, "--to", destination, "-o",
                                             dir.path(), "--name", base, "--quality", levels[i]});
      ASSERT_EQ(run.status, 0) << base << ": " << run.err;
      // The path of the written file is the first line of stdout, taken here without its newline.
      std::string output = run.out.substr(0, run.out.find('\n'));
      size[i] = std::filesystem::file_size(output);
      fidelity[i] = psnr(output, source);
      // A floor against a broken picture; it also catches the 0 that psnr() returns when it finds
      // no average.
      EXPECT_GT(fidelity[i], 20) << base;
    }
    EXPECT_LT(size[0], size[1]) << destination;
    // High must win by more than 1 dB: if low measures 36.0, high has to exceed 37.0. A tiny
    // difference does not count as a working knob.
    EXPECT_LT(fidelity[0] + 1, fidelity[1]) << destination;
  }
}

// The argument pair after `option` in `args` ("-crf" "20"); "" when absent.
std::string valueAfter(std::string args, const std::string& option) {
  std::replace(args.begin(), args.end(), ' ', '\n');  // one argument a line
  // The newlines on both sides make the option match as a whole argument, so "-crf" is not found
  // inside a longer one.
  size_t at = args.find("\n" + option + "\n");
  if (at == std::string::npos) return "";
  // Skips the option and the two newlines around it. With "\n-crf\n20\n", at is 0 and the option
  // has 4 characters, so start is 6, the position of "20".
  size_t start = at + option.size() + 2;
  // When the value is the last argument, find returns npos. The count is then far larger than the
  // rest of the text, and substr stops at the end.
  return args.substr(start, args.find('\n', start) - start);
}

// A number given as --quality must reach the encoder's option unchanged. The rows include both
// ends of a scale (0 for hevc, 63 for webm, 31 for avi) and a fraction, 18.5, which must not be
// rounded. The last row gives a level by name, to show that it becomes a number too.
TEST(KnobsTest, AQualityNumberIsTheEncodersOwnScale) {
  test::TempDir dir;
  std::string source = makeClip(dir, "source.avi", "160x90", 0.5);
  ASSERT_FALSE(source.empty());
  struct Case {
    const char* destination;
    const char* quality;
    const char* option;  // the encoder's own knob
  } cases[] = {
      {"mp4", "20", "-crf"}, {"hevc", "0", "-crf"},     {"webm", "63", "-crf"},
      {"av1", "30", "-crf"}, {"avi", "31", "-q:v"},     {"mp4", "18.5", "-crf"},
      {"mkv", "20", "-q:v"}, {"phone", "high", "-crf"},
  };
  for (const Case& c : cases) {
    // `match --args` prints the encoder's arguments without converting, which keeps a row cheap
    // and lets the test read the option itself.
    test::ProgramRun run =
        test::runVexa({"match", source, "--to", c.destination, "--quality", c.quality, "--args"});
    ASSERT_EQ(run.status, 0) << c.destination << " " << c.quality << ": " << run.err;
    // The named level in the table is the one row whose expected value differs from what was
    // typed: high must come out as 19 for phone.
    std::string expected = std::string(c.quality) == "high" ? "19" : c.quality;
    // valueAfter needs a newline before the option, so one is put in front in case the option
    // opens the output. The values are compared as text, so "20.0" would not pass for "20".
    EXPECT_EQ(valueAfter("\n" + run.out, c.option), expected) << c.destination << " " << c.quality;
  }
  test::ProgramRun listing = test::runVexa({"destinations", "webm"});
  EXPECT_NE(listing.out.find("or a number: vp9 from 0 to 63 (low is 40, medium is 32"),
            std::string::npos)
      << listing.out;
}

// A knob the user gives is a change the user asked for: a fit stream that
// would be copied is re-encoded so that it applies, unless the user keeps
// fit streams copied.
TEST(KnobsTest, AKnobReencodesAFitVideoAndThePlanSaysWhy) {
  test::TempDir dir;
  // Fit for every H.264 destination, and large, as a camera writes it.
  std::string fit = dir.file("fit.mp4");
  // CRF 8 makes the file much larger than --quality low would, which the size check at the end of
  // this test relies on.
  ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=1",
                               "-c:v", "libx264", "-crf", "8", "-pix_fmt", "yuv420p", fit},
                              fit));
  // The first two rows give a knob and expect a conversion with its reason. In the next two the
  // same kind of knob comes with copy-when-fit, once as a flag and once as a --param, and the copy
  // stands. The last row gives no options and shows the plan the others depart from.
  struct Case {
    std::vector<std::string> options;
    std::string plan;  // the video line
  } cases[] = {
      {{"--quality", "low"},
       "video 0:0: convert to h264, 320x180, 25 fps, quality CRF 28: quality low asked for: a "
       "copy would keep the source's (copy-when-fit keeps it)\n"},
      {{"--speed", "slow"},
       "video 0:0: convert to h264, 320x180, 25 fps, quality CRF 22: speed slow asked for: a "
       "copy would keep the source's (copy-when-fit keeps it)\n"},
      {{"--quality", "low", "--copy-when-fit"}, "video 0:0: copy h264, 320x180, 25 fps\n"},
      {{"--param", "copy-when-fit=1", "--speed", "slow"},
       "video 0:0: copy h264, 320x180, 25 fps\n"},
      // It fits: nothing to change.
      {{"--max-size", "1280x720"}, "video 0:0: copy h264, 320x180, 25 fps\n"},
      {{}, "video 0:0: copy h264, 320x180, 25 fps\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"match", fit, "--to", "mp4"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    test::ProgramRun run = test::runVexa(args);
    ASSERT_EQ(run.status, 0) << c.plan << run.err;
    // The source's own name is taken, so the output is the next free one.
    EXPECT_EQ(run.out, "output: " + dir.file("fit-1.mp4") + "\n" + c.plan) << c.plan;
  }
  // The rows above read the plan alone; this run converts for real, to show that the file follows
  // it.
  test::ProgramRun run = test::runVexaWithTemp(
      dir.path(),
      {"convert", "-q", fit, "--to", "mp4", "-o", dir.path(), "--name", "low", "--quality", "low"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The output must be under half the source: a 100 kB source needs a result below 50 kB. A stream
  // copy would be about as large as the source and fail.
  EXPECT_LT(std::filesystem::file_size(dir.file("low.mp4")) * 2, std::filesystem::file_size(fit))
      << "--quality low of a fit file is smaller than the source";
}

// --audio-bitrate is the stereo track's: a surround track passed through
// beside it is neither re-encoded nor squeezed to the stereo rate.
TEST(KnobsTest, AudioBitrateLeavesAPassedThroughSurroundTrackAlone) {
  test::TempDir dir;
  std::string film = dir.file("surround.mkv");
  // pan copies the one sine channel into all six of a 5.1 layout, and AC-3 at 448k gives the track
  // a codec and a rate that are easy to recognise in the output.
  ASSERT_TRUE(test::runFfmpeg({"-f",
                               "lavfi",
                               "-i",
                               "testsrc2=size=160x90:rate=25:duration=1",
                               "-f",
                               "lavfi",
                               "-i",
                               "sine=duration=1",
                               "-filter_complex",
                               "[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]",
                               "-map",
                               "0:v",
                               "-map",
                               "[a]",
                               "-c:v",
                               "libx264",
                               "-pix_fmt",
                               "yuv420p",
                               "-c:a",
                               "ac3",
                               "-b:a",
                               "448k",
                               film},
                              film));
  for (const char* destination : {"mp4", "tv"}) {
    std::string base = std::string("out-") + destination;
    test::ProgramRun run =
        test::runVexaWithTemp(dir.path(), {"convert", "-q", film, "--to", destination, "-o",
                                           dir.path(), "--name", base, "--audio-bitrate", "64k"});
    ASSERT_EQ(run.status, 0) << destination << ": " << run.err;
    std::vector<nlohmann::json> audio =
        test::streamsOf(test::probeAll(dir.file(base + ".mp4")), "audio");
    // One surround track goes in and two tracks must come out: the original and a stereo one
    // beside it.
    ASSERT_EQ(audio.size(), 2u) << destination;
    for (const nlohmann::json& track : audio) {
      // ffprobe reports bit_rate as a string, so it is read as text and then converted. A track
      // without one counts as 0, which the surround check below refuses.
      long rate = std::atol(track.value("bit_rate", "0").c_str());
      // The tracks are told apart by channel count, so the test does not depend on their order in
      // the file.
      if (track.value("channels", 0) == 6) {
        EXPECT_EQ(track.value("codec_name", ""), "ac3") << destination;
        // The exact rate matters here: squeezing the track to the 64k asked for, or encoding it
        // again at another rate, would change this number.
        EXPECT_EQ(rate, 448000) << destination << ": passed through as it was";
      } else {
        EXPECT_EQ(track.value("codec_name", ""), "aac") << destination;
        EXPECT_EQ(track.value("channels", 0), 2) << destination;
        // The limit lies above the 64000 asked for because an AAC encoder's average rate may drift
        // from its target.
        EXPECT_LT(rate, 80000) << destination << ": the stereo track at the rate asked for";
      }
    }
  }
}

// A fit track that the helper encoder re-encodes (a knob, --force) is
// handed to it as PCM like any other, whole and at the depth it has.
TEST(KnobsTest, AFitTrackReencodedByTheHelperEncoderIsWhole) {
  test::TempDir dir;
  // One lossy source and two lossless ones of different depth. ffmpeg's ALAC encoder takes 16-bit
  // samples as s16p and 24-bit ones as s32p, hence the 16 and 24 expected below.
  struct Source {
    const char* name;
    std::vector<std::string> codec;
  } sources[] = {
      {"fit.m4a", {"-c:a", "aac", "-b:a", "128k"}},
      {"fit16.m4a", {"-c:a", "alac", "-sample_fmt", "s16p"}},
      {"fit24.m4a", {"-c:a", "alac", "-sample_fmt", "s32p"}},
  };
  for (const Source& source : sources) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=duration=2"};
    args.insert(args.end(), source.codec.begin(), source.codec.end());
    args.push_back(dir.file(source.name));
    ASSERT_TRUE(test::runFfmpeg(args, dir.file(source.name))) << source.name;
  }
  struct Case {
    const char* source;
    const char* destination;
    std::vector<std::string> knobs;
    const char* codec;
    int bits;  // bits per raw sample of the output; 0: not asked
  } cases[] = {
      {"fit.m4a", "m4a", {"--audio-bitrate", "64k"}, "aac", 0},
      {"fit.m4a", "m4a", {"--force"}, "aac", 0},
      {"fit.m4a", "ipod", {"--force"}, "aac", 0},
      {"fit16.m4a", "alac", {"--force"}, "alac", 16},
      {"fit24.m4a", "alac", {"--force"}, "alac", 24},
  };
  for (const Case& c : cases) {
    std::string what = std::string(c.source) + " to " + c.destination;
    for (const std::string& knob : c.knobs) what += " " + knob;
    // The cases share the name "out", so each one gets a folder of its own; in a shared folder a
    // later case would find the name taken.
    test::TempDir out;
    std::vector<std::string> command = {"convert", "-q", dir.file(c.source), "--to",
                                        c.destination, "-o", out.path(), "--name", "out"};
    command.insert(command.end(), c.knobs.begin(), c.knobs.end());
    test::ProgramRun run = test::runVexaWithTemp(dir.path(), command);
    ASSERT_EQ(run.status, 0) << what << ": " << run.err;
    // The three destinations used here (m4a, ipod and alac) all write the .m4a extension, so one
    // file name serves the whole table.
    nlohmann::json probe = test::probeAll(out.file("out.m4a"));
    std::vector<nlohmann::json> audio = test::streamsOf(probe, "audio");
    ASSERT_EQ(audio.size(), 1u) << what;
    EXPECT_EQ(audio[0].value("codec_name", ""), c.codec) << what;
    // The sources last 2 seconds. The 0.1 leaves room for the padding an AAC encoder adds, while a
    // track cut short on its way to the encoder would fall outside it.
    EXPECT_NEAR(std::atof(probe["format"].value("duration", "0").c_str()), 2.0, 0.1) << what;
    // AAC has no sample depth to compare, so its rows carry 0 and skip this check.
    if (c.bits) {
      EXPECT_EQ(audio[0].value("bits_per_raw_sample", ""), std::to_string(c.bits)) << what;
    }
  }
}

TEST(KnobsTest, PictureFitsTheBoxWithItsShapeAndIsNeverEnlarged) {
  test::TempDir dir;
  std::string wide = makeClip(dir, "wide.avi", "1280x720", 0.5);
  // Despite its name this clip is 4:3, so a 16:9 box limits it by height.
  std::string square = makeClip(dir, "square.avi", "640x480", 0.5);
  ASSERT_FALSE(wide.empty());
  ASSERT_FALSE(square.empty());
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> options;
    int width, height;
  };
  // The smaller of the two ratios sets the scale. For 640x480 into 640x360 they are 1 and 0.75, so
  // the picture becomes 480x360. For 1280x720 into 640x480 they are 0.5 and 0.67, so it becomes
  // 640x360. Into 1920x1080 both ratios exceed 1, and the picture keeps its size.
  const std::vector<Case> cases = {
      {"16:9 by height", wide, {"--max-size", "360"}, 640, 360},
      {"4:3 by height", square, {"--max-size", "360"}, 480, 360},
      {"4:3 into a 16:9 box", square, {"--max-size", "640x360"}, 480, 360},
      {"not enlarged", square, {"--max-size", "1920x1080"}, 640, 480},
      {"as a parameter", wide, {"--param", "max-size=426x240"}, 426, 240},
      {"--set size of another shape", wide, {"--set", "size=640x480"}, 640, 360},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A number in the name keeps the outputs apart, as they share a folder.
    std::string base = "out" + std::to_string(n++);
    std::vector<std::string> args = {"convert", "-q",       c.source, "--to", "mp4",
                                     "-o",      dir.path(), "--name", base};
    args.insert(args.end(), c.options.begin(), c.options.end());
    test::ProgramRun run = test::runVexaWithTemp(dir.path(), args);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    std::vector<nlohmann::json> video =
        test::streamsOf(test::probeAll(dir.file(base + ".mp4")), "video");
    ASSERT_EQ(video.size(), 1u) << c.name;
    // Width and height are both checked, since a stretched picture could still match in one of
    // them.
    EXPECT_EQ(video[0].value("width", 0), c.width) << c.name;
    EXPECT_EQ(video[0].value("height", 0), c.height) << c.name;
  }
}

// Runs each bad option through four commands and expects the same refusal from them. The messages
// name the values, scale or parameters that the chosen destination takes, so 63 is accepted for
// webm in an earlier test while 52 is refused for mp4 here. "1e999" is too large for a double and
// is refused as not being a quality, not as off the scale.
TEST(KnobsTest, ValuesADestinationDoesNotTakeAreRefusedWithWhatItTakes) {
  test::TempDir dir;
  struct Case {
    std::vector<std::string> options;
    const char* destination;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"--quality", "best"},
       "mp4",
       "vexa: quality cannot be \"best\" (it takes low, medium, high, visually-lossless, or a "
       "number from 0 to 51 for h264)\n"},
      {{"--quality", "52"}, "mp4", "vexa: quality 52 is off the scale of h264 (0 to 51)\n"},
      {{"--quality", "64"}, "webm", "vexa: quality 64 is off the scale of vp9 (0 to 63)\n"},
      {{"--quality", "0"}, "avi", "vexa: quality 0 is off the scale of mpeg4 (1 to 31)\n"},
      {{"--quality", "1e999"},
       "av1",
       "vexa: quality cannot be \"1e999\" (it takes low, medium, high, visually-lossless, or a "
       "number from 1 to 63 for av1)\n"},
      {{"--copy-when-fit"},
       "mp3",
       "vexa: destination mp3 takes no parameter copy-when-fit (it takes audio-bitrate)\n"},
      {{"--speed", "ludicrous"},
       "hevc",
       "vexa: speed cannot be \"ludicrous\" (it takes fast, medium, slow)\n"},
      {{"--max-size", "wide"},
       "web",
       "vexa: max-size cannot be \"wide\" (it takes WIDTHxHEIGHT or HEIGHT, such as 1280x720 or "
       "720)\n"},
      {{"--audio-bitrate", "100k"},
       "mp3",
       "vexa: audio-bitrate cannot be \"100k\" (it takes 64k, 128k, 160k, 192k, 256k, 320k)\n"},
      {{"--quality", "high"},
       "flac",
       "vexa: destination flac takes no parameter quality (it "
       "takes none)\n"},
      {{"--param", "colour=red"},
       "mp3",
       "vexa: destination mp3 takes no parameter colour (it takes audio-bitrate)\n"},
      {{"--param", "quality"}, "mp4", "vexa: --param needs NAME=VALUE: quality\n"},
  };
  // A queued or watched job is refused when it is given, not later by the
  // worker that takes it.
  std::string queue = "sqlite:" + dir.file("queue.db");
  // The source files are not created, so a command that opened its source before checking the
  // options would report the missing file instead.
  const std::vector<std::vector<std::string>> commands = {
      {"match", dir.file("never-read.avi")},
      {"convert", dir.file("never-read.avi")},
      {"queue", "add", dir.file("never-read.avi"), "--queue", queue},
      {"watch", dir.path(), "-o", dir.file("out"), "--queue", queue},
  };
  for (const Case& c : cases) {
    // A full cross of 12 cases and 4 commands, 48 runs in all.
    for (const std::vector<std::string>& command : commands) {
      std::vector<std::string> args = command;
      args.insert(args.end(), {"--to", c.destination});
      args.insert(args.end(), c.options.begin(), c.options.end());
      test::ProgramRun run = test::runVexaWithTemp(dir.path(), args);
      EXPECT_EQ(run.status, 2) << command[0] << " " << c.message;
      // The whole of stderr is compared, so an extra line, such as a second error or a usage text,
      // fails the test.
      EXPECT_EQ(run.err, c.message) << command[0];
    }
  }
  // SQLite creates a database file when it first writes to one, so its absence shows that the
  // refusal came before the queue and watch commands stored anything.
  EXPECT_FALSE(std::filesystem::exists(dir.file("queue.db"))) << "no queue was opened";
}

}  // namespace
}  // namespace vexa
