// Chunked conversion of one film on this machine (convert --chunks): the
// joined file holds every frame of the unsplit conversion exactly once, at
// the same times, with its audio, subtitles and tags; a stop leaves
// nothing; a source that cannot be cut is converted whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/background_program.h"
#include "support/clip_maker.h"
#include "support/film.h"
#include "support/media_probe.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using test::entriesOf;
using test::frameTimes;
using test::linesOf;
using test::lowestFramePsnr;
using test::makeFilm;
using test::processWith;

// Each time after the first, as seconds from the first.
std::vector<double> fromFirst(const std::vector<std::string>& times) {
  std::vector<double> out;
  for (const std::string& t : times) out.push_back(std::atof(t.c_str()));
  for (size_t i = out.size(); i-- > 0;) out[i] -= out[0];
  return out;
}

struct FilmCase {
  const char* rate;
  const char* destination;
  const char* chunks;
};

// One test per case: each film is converted twice, which takes a while.
class JoinedFilmTest : public testing::TestWithParam<FilmCase> {};

TEST_P(JoinedFilmTest, IsTheUnsplitFilmFrameForFrame) {
  const FilmCase& c = GetParam();
  test::TempDir dir;
  std::string source = makeFilm(dir, "film.mp4", c.rate, 12);
  ASSERT_FALSE(source.empty());
  std::filesystem::create_directory(dir.file("whole"));
  std::filesystem::create_directory(dir.file("chunked"));
  test::ProgramRun whole =
      test::runVexa({"convert", "-q", source, "--to", c.destination, "-o", dir.file("whole")});
  ASSERT_EQ(whole.status, 0) << whole.err;
  test::ProgramRun chunked =
      test::runVexa({"convert", "-q", source, "--to", c.destination, "-o", dir.file("chunked"),
                     "--chunks", c.chunks, "--jobs", "2"});
  ASSERT_EQ(chunked.status, 0) << chunked.err;
  EXPECT_NE(chunked.err.find(std::string("split into ") + c.chunks + " chunks"), std::string::npos)
      << chunked.err;
  std::string name = std::string("film.") + (std::string(c.destination) == "webm" ? "webm" : "mp4");
  std::string a = dir.file("whole/" + name), b = dir.file("chunked/" + name);
  // Only the output is left beside it: no chunk, no working folder.
  EXPECT_EQ(entriesOf(dir.file("chunked")), std::vector<std::string>{name});

  // The same frames at the same times; the whole may start a few
  // milliseconds apart where the muxer moves it for the audio's delay.
  std::vector<double> expected = fromFirst(frameTimes(a, "v:0"));
  ASSERT_GT(expected.size(), 250u);
  std::vector<double> got = fromFirst(frameTimes(b, "v:0"));
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_NEAR(got[i], expected[i], 0.0015) << "frame " << i;
  }
  EXPECT_GT(lowestFramePsnr(b, source, dir), 30.0);
  const double frame = expected[1];

  nlohmann::json unsplit = test::probeAll(a), joined = test::probeAll(b);
  ASSERT_FALSE(joined.is_null());
  ASSERT_EQ(joined["streams"].size(), unsplit["streams"].size());
  for (size_t s = 0; s < joined["streams"].size(); ++s) {
    EXPECT_EQ(joined["streams"][s]["codec_name"], unsplit["streams"][s]["codec_name"]);
    EXPECT_NEAR(std::atof(joined["streams"][s].value("start_time", "0").c_str()),
                std::atof(unsplit["streams"][s].value("start_time", "0").c_str()), frame);
  }
  // The audio and subtitles are the unsplit file's, packet for packet.
  EXPECT_EQ(frameTimes(b, "a:0").size(), frameTimes(a, "a:0").size());
  EXPECT_EQ(frameTimes(b, "s:0"), frameTimes(a, "s:0"));
  EXPECT_EQ(joined["format"]["tags"].value("title", ""), "The Film");
  if (name.ends_with(".mp4")) {
    EXPECT_TRUE(test::indexFirst(b));
    EXPECT_EQ(joined["streams"][0]["codec_tag_string"], unsplit["streams"][0]["codec_tag_string"]);
  }
}

INSTANTIATE_TEST_SUITE_P(Films, JoinedFilmTest,
                         testing::Values(FilmCase{"25", "hevc", "4"},
                                         FilmCase{"24000/1001", "hevc", "3"},
                                         FilmCase{"24000/1001", "webm", "3"}));

TEST(ChunkedConvertTest, StoppedRunLeavesNothing) {
  test::TempDir dir;
  std::string source = makeFilm(dir, "film.mp4", "25", 30);
  ASSERT_FALSE(source.empty());
  std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  test::BackgroundProgram vexa({VEXA_TEST_BUILD_DIR "/cli/vexa", "convert", "-q", source, "--to",
                                "hevc", "-o", out, "--chunks", "6", "--jobs", "2", "--progress",
                                "plain"});
  // Stopped once a chunk has been written into the working folder.
  bool chunkSeen = false;
  for (int i = 0; i < 1200 && !chunkSeen; ++i) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
      chunkSeen |= entry.path().filename().string().starts_with("chunk-");
    }
    if (!chunkSeen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(chunkSeen) << vexa.err();
  vexa.signal(SIGINT);
  EXPECT_EQ(vexa.wait(), 130) << vexa.err();
  EXPECT_EQ(entriesOf(out), std::vector<std::string>{});
}

TEST(ChunkedConvertTest, ChunkWhoseEncoderIsKilledIsEncodedAgain) {
  test::TempDir dir;
  std::string source = makeFilm(dir, "film.mp4", "25", 12);
  ASSERT_FALSE(source.empty());
  std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  test::BackgroundProgram vexa({VEXA_TEST_BUILD_DIR "/cli/vexa", "convert", "-q", source, "--to",
                                "hevc", "-o", out, "--chunks", "3", "--jobs", "2"});
  // The second chunk's encoder, killed once it has begun to write.
  const std::string chunk = "/chunk-1.mp4";
  pid_t encoder = -1;
  for (int i = 0; i < 2400 && encoder < 0; ++i) {
    pid_t running = processWith(out + "/", chunk);
    if (running > 0) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        if (entry.path().string().ends_with(chunk)) encoder = running;
      }
    }
    if (encoder < 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_GT(encoder, 0) << vexa.err();
  ASSERT_EQ(::kill(encoder, SIGKILL), 0);
  ASSERT_EQ(vexa.wait(), 0) << vexa.err();
  std::string output = out + "/film.mp4";
  EXPECT_EQ(entriesOf(out), std::vector<std::string>{"film.mp4"});
  EXPECT_EQ(frameTimes(output, "v:0").size(), 300u);
  EXPECT_GT(lowestFramePsnr(output, source, dir), 30.0);
}

// The joined file is read back before it takes its name: a chunk whose
// file does not decode, or whose video another decoder set-up would have
// to read than the first chunk's, fails the conversion with the reason and
// leaves nothing. ffmpeg stands behind a script that spoils the second chunk.
TEST(ChunkedConvertTest, AChunkThatWouldNotDecodeInTheJoinedFileFailsIt) {
  struct Spoil {
    const char* what;
    const char* script;  // runs the chunk's encode, the real ffmpeg being $REAL
    const char* reason;
  } spoils[] = {
      {"damaged once written",
       "\"$REAL\" \"$@\" || exit\n"
       "for last; do :; done\n"
       "size=$(stat -c %s \"$last\")\n"
       "dd if=/dev/zero of=\"$last\" bs=1024 seek=$((size / 2048)) count=16 conv=notrunc "
       "2>/dev/null\n",
       "chunk 2 of 3: "},
      {"encoded with other parameter sets",
       "for a; do\n"
       "  shift\n"
       "  [ \"$a\" = log-level=error ] && a=log-level=error:no-wpp=1\n"
       "  set -- \"$@\" \"$a\"\n"
       "done\n"
       "exec \"$REAL\" \"$@\"\n",
       "chunk 2 of 3 was encoded with another decoder set-up"},
  };
  for (const Spoil& spoil : spoils) {
    SCOPED_TRACE(spoil.what);
    test::TempDir dir;
    std::string source = makeFilm(dir, "film.mp4", "25", 12);
    ASSERT_FALSE(source.empty());
    std::string real = linesOf(test::runProgram({"sh", "-c", "command -v ffmpeg"}).out).at(0);
    std::filesystem::create_directory(dir.file("bin"));
    test::writeScript(dir.file("bin/ffmpeg"), "REAL='" + real +
                                                  "'\n"
                                                  "case \"$*\" in *\"/chunk-1.mp4\"*) ;; *) exec "
                                                  "\"$REAL\" \"$@\";; esac\n" +
                                                  spoil.script);
    std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    const char* path = std::getenv("PATH");
    test::BackgroundProgram vexa({VEXA_TEST_BUILD_DIR "/cli/vexa", "convert", "-q", source, "--to",
                                  "hevc", "-o", out, "--chunks", "3", "--jobs", "2"},
                                 {"PATH=" + dir.file("bin") + ":" + (path ? path : "")});
    EXPECT_EQ(vexa.wait(), 1) << vexa.err();
    EXPECT_NE(vexa.err().find(spoil.reason), std::string::npos) << vexa.err();
    EXPECT_EQ(entriesOf(out), std::vector<std::string>{});
  }
}

TEST(ChunkedConvertTest, SourcesThatCannotBeCutAreConvertedWhole) {
  test::TempDir dir;
  std::string raw = dir.file("raw.h264");
  ASSERT_TRUE(
      test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-c:v",
                       "libx264", "-preset", "veryfast", "-g", "25", "-f", "h264", raw},
                      raw));
  std::string film = makeFilm(dir, "film.mp4", "25", 8);
  ASSERT_FALSE(film.empty());
  struct Case {
    std::string source;
    std::vector<std::string> options;
    std::string note;
  };
  const std::vector<Case> cases = {
      {raw, {"--to", "hevc"}, "not split: the video has no time stamps to split on (a raw stream)"},
      {film, {"--to", "mp4"}, "not split: the video is copied"},
      {film,
       {"--to", "hevc", "--limit", "4"},
       "not split: a clip (--start or --limit) is converted in one piece"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " " + c.options[1]);
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--chunks", "3"});
    // match tells before any work is done what convert then does.
    std::vector<std::string> args = {"match", c.source};
    args.insert(args.end(), options.begin(), options.end());
    test::ProgramRun match = test::runVexa(args);
    EXPECT_NE(match.out.find("chunks: " + c.note), std::string::npos) << match.out;
    args = {"convert", "-q", c.source, "-o", dir.path(), "--name", "out" + std::to_string(n++),
            "--jobs",  "2"};
    args.insert(args.end(), options.begin(), options.end());
    test::ProgramRun run = test::runVexa(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
    ASSERT_FALSE(linesOf(run.out).empty());
    EXPECT_GT(frameTimes(linesOf(run.out).back(), "v:0").size(), 90u);
  }
}

TEST(ChunkedConvertTest, BadChunkSettingsAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--chunks", "1"}, {"--chunks", "many"}, {"--chunks", "auto", "--chunk-seconds", "0"}};
  for (const std::vector<std::string>& options : cases) {
    std::vector<std::string> args = {"convert", "missing.mp4", "--to", "hevc"};
    args.insert(args.end(), options.begin(), options.end());
    test::ProgramRun run = test::runVexa(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("--chunk"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace vexa
