// `vexa info` run as a program on clips made by ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using test::TempDir;

// mp4 through mediainfo, mkv and everything else through ffmpeg.
const char* const kDefinition =
    "destinations { test { name = \"Test\" } }\n"
    "containers {\n"
    "  mp4 ( mp4, m4v ) { reader = mediainfo }\n"
    "  matroska ( mkv ) { reader = ffmpeg }\n"
    "}\n"
    "rules { destinations ( test ) {\n"
    "  container { container_type = mp4 } ==> { container_type = mp4 }\n"
    "} }\n"
    "parameters { deinterlace { default = 1 } }\n"
    "codecs { h264 ( avc1, h264 ) { default { vcodec = libx264 } } }\n";

using Outcome = test::ProgramRun;

// Runs the built `vexa` as a child process on freshly made clips and checks its exit status,
// output and error text. The fixture gives each test its own folder and definition file, and its
// `vexa` helper puts that definition into the command line. Tests of the description cache also
// point XDG_STATE_HOME at a folder of their own and count the tools named in verbose output, which
// tells a cached answer from a fresh inspection.
class InfoCommandTest : public ::testing::Test {
 protected:
  // Written again before each test, so a test may overwrite or break the definition without
  // touching the others.
  void SetUp() override { test::writeFile(definition, kDefinition); }

  Outcome vexa(std::vector<std::string> args) {
    // The option goes in front of everything, so it precedes the command's name and any global
    // option such as `-v` in `args`.
    args.insert(args.begin(), {"--definition", definition});
    return test::runVexa(args);
  }

  // Must stay declared before `definition`: members are initialised in order of declaration, and
  // `definition` calls `dir.file`.
  TempDir dir;
  std::string definition = dir.file("test.vexacnv");
};

TEST_F(InfoCommandTest, JsonDescribesEveryStream) {
  std::string mkv = test::makeMkvTwoAudioAndSubtitle(dir.path());
  ASSERT_FALSE(mkv.empty());
  Outcome run = vexa({"info", mkv, "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  nlohmann::json j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["path"], mkv);
  EXPECT_EQ(j["container_type"], "mkv");
  EXPECT_GT(j["duration"].get<double>(), 1.5);
  EXPECT_TRUE(j["error"].is_null());
  EXPECT_EQ(j["drm"], false);
  EXPECT_EQ(j["audio_only"], false);
  EXPECT_EQ(j["video_only"], false);
  ASSERT_EQ(j["video"].size(), 1u);
  EXPECT_EQ(j["video"][0]["streamno"], 0);
  EXPECT_EQ(j["video"][0]["width"], 320);
  EXPECT_EQ(j["video"][0]["height"], 240);
  EXPECT_EQ(j["video"][0]["interlaced"], false);
  EXPECT_TRUE(j["video"][0]["codec"].is_string());
  ASSERT_EQ(j["audio"].size(), 2u);
  // `streamno` counts through the whole file and not within a kind: video is 0, the two audio
  // streams are 1 and 2, and the subtitle is 3.
  EXPECT_EQ(j["audio"][0]["streamno"], 1);
  EXPECT_EQ(j["audio"][0]["language"], "eng");
  EXPECT_EQ(j["audio"][1]["language"], "deu");
  EXPECT_EQ(j["audio"][1]["samplerate"], 44100);
  ASSERT_EQ(j["subtitle"].size(), 1u);
  EXPECT_EQ(j["subtitle"][0]["streamno"], 3);
  EXPECT_EQ(j["subtitle"][0]["language"], "fra");
  EXPECT_TRUE(j["meta"].is_object());
}

TEST_F(InfoCommandTest, WidthAndHeightAreDisplayDimensions) {
  std::string rotated = test::makeRotatedMp4(dir.path(), 90);
  ASSERT_FALSE(rotated.empty());
  Outcome run = vexa({"info", "--json", rotated});
  ASSERT_EQ(run.status, 0) << run.err;
  nlohmann::json j = nlohmann::json::parse(run.out);
  ASSERT_EQ(j["video"].size(), 1u);
  // The sides are swapped for a quarter turn: the picture is shown 240 wide and 320 high. A clip
  // made with 90 is reported with rotation 270.
  EXPECT_EQ(j["video"][0]["width"], 240);
  EXPECT_EQ(j["video"][0]["height"], 320);
  EXPECT_EQ(j["video"][0]["rotation"], 270);
}

TEST_F(InfoCommandTest, AnUnreadableFileStillPrintsItsDescription) {
  test::writeFile(dir.file("notes.mp4"), "only text\n");
  struct Case {
    const char* name;
    std::string path;
    std::string reason;
  } cases[] = {
      {"missing", dir.file("missing.mkv"), "No such file or directory"},
      {"text named .mp4", dir.file("notes.mp4"),
       "not a media file: no audio or video stream found"},
  };
  for (const Case& c : cases) {
    Outcome run = vexa({"info", c.path, "--json"});
    // Status 3 stands for a file that could not be read, and the JSON is still complete enough to
    // parse. A broken definition gives 1 instead, as the last test shows.
    EXPECT_EQ(run.status, 3) << c.name;
    EXPECT_EQ(run.err, "vexa: " + c.path + ": " + c.reason + "\n") << c.name;
    nlohmann::json j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["error"], c.reason) << c.name;
    EXPECT_EQ(j["path"], c.path) << c.name;
    EXPECT_TRUE(j["video"].empty() && j["audio"].empty()) << c.name;

    // Both stream lists are empty here, so a flag worked out only from the other kind being absent
    // would wrongly be true.
    EXPECT_EQ(j["audio_only"], false) << c.name;
    EXPECT_EQ(j["video_only"], false) << c.name;

    Outcome plain = vexa({"info", c.path});
    EXPECT_EQ(plain.status, 3) << c.name;
    EXPECT_EQ(plain.out, "") << c.name << ": no summary of empty values";
    // The message on the error stream is the same with and without `--json`; only standard output
    // differs.
    EXPECT_EQ(plain.err, run.err) << c.name;
  }
}

// The objects of a text of JSON lines.
std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  size_t at = 0;
  // Each pass takes the text up to the next newline. For "{}\n{}\n" the ends are 2 and 5, and the
  // search from 6 finds nothing. Text after the last newline is dropped, so a missing final
  // newline costs an entry and fails the callers' size checks. An empty line makes `parse` throw.
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(nlohmann::json::parse(text.substr(at, end - at)));
  }
  return lines;
}

TEST_F(InfoCommandTest, ManyFilesAndFoldersGiveOneEntryEach) {
  std::string library = dir.file("library");
  ASSERT_TRUE(std::filesystem::create_directories(library + "/season 1"));
  std::string mp4 = test::makeMp4H264Aac(library, "a.mp4");
  std::string mkv = test::makeMkvTwoAudioAndSubtitle(library + "/season 1", "b.mkv");
  ASSERT_FALSE(mp4.empty() || mkv.empty());
  test::writeFile(dir.file("notes.mp4"), "only text\n");
  std::string missing = dir.file("missing.mkv");
  std::vector<std::string> args = {"info", library, missing, dir.file("notes.mp4")};

  // The order matters: entries follow the arguments, and the folder is replaced in its place by
  // the files found in it, including those in subfolders.
  struct Expected {
    std::string path, error;
    size_t audios;
  } expected[] = {
      {mp4, "", 1},
      {mkv, "", 2},
      {missing, "No such file or directory", 0},
      {dir.file("notes.mp4"), "not a media file: no audio or video stream found", 0},
  };
  // The expected error text is built once, in entry order, and compared with all three output
  // forms.
  std::string errors;
  for (const Expected& e : expected) {
    if (!e.error.empty()) errors += "vexa: " + e.path + ": " + e.error + "\n";
  }

  std::vector<std::string> jsonlArgs = args;
  jsonlArgs.push_back("--jsonl");
  Outcome lines = vexa(jsonlArgs);
  EXPECT_EQ(lines.status, 3);
  EXPECT_EQ(lines.err, errors);
  std::vector<nlohmann::json> entries = jsonLines(lines.out);
  // The loop below indexes `expected` by entry, so a differing count has to end the test here.
  ASSERT_EQ(entries.size(), std::size(expected)) << lines.out;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Expected& e = expected[i];
    EXPECT_EQ(entries[i]["path"], e.path);
    // A readable file has a null `error`, not an empty string.
    EXPECT_EQ(entries[i]["error"],
              e.error.empty() ? nlohmann::json(nullptr) : nlohmann::json(e.error))
        << e.path;
    EXPECT_EQ(entries[i]["audio"].size(), e.audios) << e.path;
  }

  std::vector<std::string> jsonArgs = args;
  jsonArgs.push_back("--json");
  Outcome array = vexa(jsonArgs);
  EXPECT_EQ(array.status, 3);
  EXPECT_EQ(array.err, errors);
  // `--json` on several files prints one array, whose elements must equal the objects `--jsonl`
  // printed line by line.
  EXPECT_EQ(nlohmann::json::parse(array.out), nlohmann::json(entries));

  // A folder alone is a list too, even of one file.
  Outcome one = vexa({"info", "--json", library + "/season 1"});
  EXPECT_EQ(one.status, 0) << one.err;
  nlohmann::json list = nlohmann::json::parse(one.out);
  ASSERT_TRUE(list.is_array()) << one.out;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["path"], mkv);

  Outcome plain = vexa(args);
  EXPECT_EQ(plain.status, 3);
  EXPECT_EQ(plain.err, errors);
  // `rfind` with position 0 can match only at the start, so this is a prefix test: the first
  // file's summary opens the output. The second file's must begin a later line, hence the newline
  // in the next search.
  EXPECT_EQ(plain.out.rfind(mp4 + ": mp4, ", 0), 0u) << plain.out;
  EXPECT_NE(plain.out.find("\n" + mkv + ": mkv, "), std::string::npos) << plain.out;
}

// The programs run while it lives keep their state (the description
// cache) in `path`.
class StateFolder {
 public:
  // The variable is changed in this process, and the programs started afterwards inherit it.
  // Objects of this class must therefore live across all the runs that are to share a cache.
  explicit StateFolder(const std::string& path) {
    if (const char* before = std::getenv("XDG_STATE_HOME")) saved = before;
    ::setenv("XDG_STATE_HOME", path.c_str(), 1);
  }
  ~StateFolder() {
    if (saved) {
      ::setenv("XDG_STATE_HOME", saved->c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
  }

 private:
  // Empty when the variable was not set before, in which case the destructor removes it. A
  // variable that was set to an empty string is set back to that.
  std::optional<std::string> saved;
};

// How many tools a verbose run started.
size_t toolRuns(const std::string& err) {
  size_t runs = 0;
  // Counts the marker in the error text; moving on by one character after each match keeps `find`
  // from returning the same one again. Callers pass `-v`, since the count is about verbose output.
  for (size_t at = 0; (at = err.find("runFull::(", at)) != std::string::npos; ++at) ++runs;
  return runs;
}

// The steps build on each other: each meets the cache and the files as the steps before left them,
// so they cannot be reordered or run alone.
TEST_F(InfoCommandTest, TheCacheServesAFileUntilItOrItsReaderChanges) {
  std::string state = dir.file("state");
  StateFolder scoped(state);
  std::string mp4 = test::makeMp4H264Aac(dir.path());
  std::string mkv = test::makeMkvTwoAudioAndSubtitle(dir.path());
  ASSERT_FALSE(mp4.empty() || mkv.empty());
  std::string cold;

  auto touch = [&] {
    // Only the modification time moves, ten seconds forward, which is well beyond the resolution
    // of file times. The content stays the same.
    std::filesystem::last_write_time(
        mp4, std::filesystem::last_write_time(mp4) + std::chrono::seconds(10));
  };
  // The same bytes, size and modification time, but another file.
  auto replace = [&] {
    // The copy gets the old modification time and is then renamed over the original. Path, size,
    // time and bytes all match, so only the file's identity, such as its inode, can tell the cache
    // that it changed.
    std::filesystem::copy_file(mkv, mkv + ".new");
    std::filesystem::last_write_time(mkv + ".new", std::filesystem::last_write_time(mkv));
    std::filesystem::rename(mkv + ".new", mkv);
  };
  auto readMkvByMediainfo = [&] {
    std::string text = kDefinition;
    // 15 is the length of "reader = ffmpeg". That text occurs once in the definition, in the
    // matroska entry, so the mp4 reader stays as it was.
    text.replace(text.find("reader = ffmpeg"), 15, "reader = mediainfo");
    test::writeFile(definition, text);
  };
  struct Step {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> options;
    // One fresh inspection among the two files is enough to make this true; the other file may
    // still come from the cache.
    bool inspects;         // a tool ran: some file was not found in the cache
    const char* mkvCodec;  // as its reader names it
  } steps[] = {
      {"cold", [] {}, {}, true, "h264"},
      {"warm", [] {}, {}, false, "h264"},
      {"--no-cache", [] {}, {"--no-cache"}, true, "h264"},
      {"touched", touch, {}, true, "h264"},
      {"replaced by a copy", replace, {}, true, "h264"},
      {"another reader", readMkvByMediainfo, {}, true, "AVC"},
      {"warm again", [] {}, {}, false, "AVC"},
  };
  for (const Step& step : steps) {
    step.change();
    std::vector<std::string> args = step.options;
    args.insert(args.end(), {"-v", "info", "--jsonl", mp4, mkv});
    Outcome run = vexa(args);
    EXPECT_EQ(run.status, 0) << step.name << run.err;
    EXPECT_EQ(toolRuns(run.err) > 0, step.inspects) << step.name;
    std::vector<nlohmann::json> entries = jsonLines(run.out);
    ASSERT_EQ(entries.size(), 2u) << step.name;
    // Set by the first step only. The "warm" step must repeat that output byte for byte, while
    // later steps are checked by codec name.
    if (cold.empty()) cold = run.out;
    if (std::string(step.name) == "warm") {
      EXPECT_EQ(run.out, cold);
    }
    ASSERT_FALSE(entries[1]["video"].empty()) << step.name;
    // Entry 1 is the mkv, given second on the command line. The codec's spelling shows who read
    // it: ffmpeg says "h264", mediainfo says "AVC". So a stale description after the change of
    // reader would fail here.
    EXPECT_NE(entries[1]["video"][0]["codec"].get<std::string>().find(step.mkvCodec),
              std::string::npos)
        << step.name;
  }
}

// No worker runs, so whatever `info` finds in the cache was put there by `queue add`. Both runs
// need the same state folder and the same definition, as the cache also depends on the reader.
TEST_F(InfoCommandTest, QueueAddLeavesItsFilesInTheCache) {
  std::string state = dir.file("state");
  StateFolder scoped(state);
  std::string library = dir.file("library");
  ASSERT_TRUE(std::filesystem::create_directories(library));
  std::string mp4 = test::makeMp4H264Aac(library, "a.mp4");
  std::string mkv = test::makeMkvTwoAudioAndSubtitle(library, "b.mkv");
  ASSERT_FALSE(mp4.empty() || mkv.empty());
  Outcome add =
      vexa({"queue", "add", "--queue", "sqlite:" + dir.file("queue.db"), library, "--to", "test"});
  EXPECT_EQ(add.status, 0) << add.err;
  Outcome info = vexa({"-v", "info", "--jsonl", mp4, mkv});
  EXPECT_EQ(info.status, 0) << info.err;
  // Zero tools means that both files were served from the cache. The line count after it rules out
  // a run that merely printed nothing.
  EXPECT_EQ(toolRuns(info.err), 0u) << info.err;
  EXPECT_EQ(jsonLines(info.out).size(), 2u);
}

TEST_F(InfoCommandTest, DumpAndHtmlShowTheDescriptionsDump) {
  // The angle brackets in the name are there for the HTML check below.
  std::string mp4 = test::makeMp4H264Aac(dir.path(), "a<b>.mp4");
  ASSERT_FALSE(mp4.empty());
  Outcome dump = vexa({"info", "--dump", mp4});
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.out.rfind("Media Info\n", 0), 0u) << dump.out;
  EXPECT_NE(dump.out.find("\nVideo Info #0\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("\nAudio Info #1\n"), std::string::npos) << dump.out;

  Outcome html = vexa({"info", "--html", mp4});
  ASSERT_EQ(html.status, 0) << html.err;
  // The file name is escaped, so it cannot become markup.
  EXPECT_EQ(html.out.rfind("<h1>a&lt;b&gt;.mp4</h1><pre>Media Info\n", 0), 0u) << html.out;
  // "</pre>\n" is 7 characters long, so this compares exactly the end of the page.
  EXPECT_EQ(html.out.substr(html.out.size() - 7), "</pre>\n");
}

// The summary says what people look for in their words; --json keeps the
// values the readers gave.
TEST_F(InfoCommandTest, SummarySaysWhatPeopleLookFor) {
  // Makes one clip, adding the output path last, where ffmpeg expects it. It uses EXPECT because
  // gtest's ASSERT macros return without a value and cannot stand in a lambda that returns a
  // string.
  auto make = [&](const std::string& name, std::vector<std::string> args) {
    args.push_back(dir.file(name));
    EXPECT_TRUE(test::runFfmpeg(args, dir.file(name))) << name;
    return dir.file(name);
  };
  const std::string tone = "sine=frequency=440:sample_rate=48000:duration=1";
  // Each option feeds an expected line below: 24000/1001 is shown as 23.976 fps, `yuv420p10le` as
  // 10-bit 4:2:0, and the tone spread over 6 channels as 5.1.
  std::string film =
      make("film.mp4", {"-f",        "lavfi",
                        "-i",        "testsrc2=size=320x240:rate=24000/1001:duration=1",
                        "-f",        "lavfi",
                        "-i",        tone,
                        "-ac",       "6",
                        "-c:v",      "libx264",
                        "-preset",   "ultrafast",
                        "-pix_fmt",  "yuv420p10le",
                        "-c:a",      "aac",
                        "-metadata", "title=A Film",
                        "-metadata", "artist=Someone"});
  std::string wav = make("tone.wav", {"-f", "lavfi", "-i", tone, "-c:a", "pcm_s16le"});
  std::string mkv = test::makeMkvTwoAudioAndSubtitle(dir.path());
  std::string rotated = test::makeRotatedMp4(dir.path(), 90);
  // The test definition reads mkv with ffmpeg; the shipped one, as users have it.
  auto info = [&](const std::string& path, bool json = false) {
    // The program is started directly, because the fixture's `vexa` would put the test definition
    // on the command line.
    std::vector<std::string> args = {VEXA_TEST_BUILD_DIR "/cli/vexa", "--definition",
                                     VEXA_TEST_DATA_DIR "/converter-definition.vexacnv", "info",
                                     path};
    if (json) args.push_back("--json");
    return test::runProgram(args);
  };
  struct Case {
    std::string path;
    const char* line;
  } cases[] = {
      {film, "  title: A Film"},
      {film, "  artist: Someone"},
      {film, "  video 0: H.264, High 10@L1.3, 320x240, 23.976 fps, 10-bit 4:2:0"},
      {film, "  audio 0: AAC, 5.1 (3/2/0.1), 48000 Hz"},
      {wav, "  audio 0: PCM 16-bit, mono, 48000 Hz"},
      {mkv, "  audio 1: AAC, mono (1/0/0), 44100 Hz, deu"},
      {mkv, "  subtitle 0: SubRip, fra"},
      {rotated,
       "  video 0: H.264, Constrained Baseline@L1.3, 240x320, 25.000 fps, 8-bit 4:2:0, rotated "
       "270"},
  };
  for (const Case& c : cases) {
    Outcome run = info(c.path);
    ASSERT_EQ(run.status, 0) << run.err;
    // The newline added to the expected text ties the match to the end of a line, so a summary
    // with anything further on that line fails.
    EXPECT_NE(run.out.find(std::string(c.line) + "\n"), std::string::npos) << c.line << "\n"
                                                                           << run.out;
  }
  nlohmann::json j = nlohmann::json::parse(info(film, true).out);
  // The same film that the summary calls "H.264" and "5.1" keeps the reader's "AVC" and a plain
  // count of 6 channels here.
  EXPECT_EQ(j["video"][0]["codec"], "AVC");
  EXPECT_EQ(j["video"][0]["bitdepth"], 10);
  EXPECT_EQ(j["video"][0]["chroma"], "4:2:0");
  EXPECT_EQ(j["audio"][0]["channels"], 6);
  EXPECT_EQ(j["audio"][0]["channel_layout"], "3/2/0.1");
  EXPECT_EQ(j["meta"]["title"], "A Film");
  j = nlohmann::json::parse(info(wav, true).out);
  // The summary's "PCM 16-bit" is split in the JSON into the reader's codec name and a separate
  // sample size.
  EXPECT_EQ(j["audio"][0]["codec"], "pcm_s16le");
  EXPECT_EQ(j["audio"][0]["samplesize"], 16);
}

TEST_F(InfoCommandTest, AFileNamedLikeAnOptionIsReadAfterDoubleDash) {
  std::string mp4 = test::makeMp4H264Aac(dir.path(), "--LogFile=x.mp4");
  ASSERT_FALSE(mp4.empty());
  // `--json` has to come before `--`, since what follows the dashes is taken as a path.
  Outcome run = vexa({"info", "--json", "--", mp4});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["video"].size(), 1u);
}

TEST_F(InfoCommandTest, ABrokenDefinitionEndsTheCommand) {
  // The brace is never closed, so parsing fails. `x.mp4` is not created either, yet the status is
  // 1 and not 3: the definition is dealt with before any file.
  test::writeFile(definition, "containers {\n");
  Outcome run = vexa({"info", dir.file("x.mp4")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("Failed to Parse Converter Details.\nError #1:", 0), 0u) << run.err;
}

}  // namespace
}  // namespace vexa
