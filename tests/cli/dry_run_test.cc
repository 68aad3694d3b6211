// Plans without conversions: `convert --dry-run` shows what every input
// would become and the commands, and writes nothing; `match` takes many
// files and folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

// Every path under `root`, folders too.
std::set<std::string> tree(const std::string& root) {
  std::set<std::string> paths;
  // The iterator does not return root itself and throws when root does not exist. The set holds
  // paths, not contents, so comparing two of them shows what was created or removed.
  for (const auto& entry : fs::recursive_directory_iterator(root)) paths.insert(entry.path());
  return paths;
}

// A final newline adds no empty last line: "a\nb\n" gives a and b, and an empty text gives an
// empty list.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> list;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) list.push_back(line);
  return list;
}

// Compares whole lines, so a plan line with anything more or less in it does not count.
bool holds(const std::vector<std::string>& list, const std::string& line) {
  return std::find(list.begin(), list.end(), line) != list.end();
}

// The lines of `text` from `header` up to the next line that is not indented.
std::vector<std::string> block(const std::string& text, const std::string& header) {
  std::vector<std::string> all = lines(text), out;
  auto at = std::find(all.begin(), all.end(), header);
  // An unknown header gives the same empty list as a header with nothing indented below it, so
  // callers check for empty before they read plan[0].
  if (at == all.end()) return out;
  // Only one level of indentation is cut: "  commands:" becomes "commands:", while a command
  // indented by four spaces keeps two. An empty line ends the block as well.
  for (++at; at != all.end() && at->starts_with("  "); ++at) out.push_back(at->substr(2));
  return out;
}

// Each test gets its own folder with a clip in season, another one level deeper, a companion file
// that is no media, and a sound file outside season. A failed ASSERT in SetUp keeps the test body
// from running.
class DryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.file("season/extras"));
    ASSERT_FALSE(makeMp4H264Aac(dir.file("season"), "e1.mp4").empty());
    ASSERT_FALSE(makeMp4H264Aac(dir.file("season/extras"), "e2.mp4").empty());
    writeFile(dir.file("season/e1.nfo"), "a companion file\n");
    ASSERT_FALSE(makeWav(dir.path(), "tone.wav").empty());
  }
  TempDir dir;
};

TEST_F(DryRunTest, EveryInputShowsItsOutputStreamsAndCommandsAndNothingIsWritten) {
  std::set<std::string> before = tree(dir.path());
  // This folder lies inside dir and does not exist yet, so a run that merely creates it already
  // changes the tree.
  std::string out = dir.file("out/new");
  ProgramRun run = runVexa({"convert", dir.file("season"), dir.file("tone.wav"), "--to", "webm",
                            "-o", out, "--dry-run"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(tree(dir.path()), before) << "a dry run writes nothing, not even -o";
  // Folders below a folder input are kept under -o: season/extras/e2.mp4 becomes extras/e2.webm
  // there, while tone.wav, named directly, lands at the top. A case without streams has only its
  // output and commands checked.
  struct Case {
    std::string source, output;
    std::vector<std::string> streams;  // a line each of what a stream becomes
  } cases[] = {
      {dir.file("season/e1.mp4"),
       out + "/e1.webm",
       {"video 0:0: convert to vp9, 320x240, 25 fps, quality CRF 32: webm does not copy h264"}},
      {dir.file("season/extras/e2.mp4"), out + "/extras/e2.webm", {}},
      {dir.file("tone.wav"), out + "/tone.webm", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> plan = block(run.out, c.source);
    ASSERT_FALSE(plan.empty()) << c.source << " has no plan in\n" << run.out;
    EXPECT_EQ(plan[0], "output: " + c.output) << c.source;
    for (const std::string& line : c.streams)
      EXPECT_TRUE(holds(plan, line)) << line << "\n" << run.out;
    auto commands = std::find(plan.begin(), plan.end(), "commands:");
    ASSERT_NE(commands, plan.end()) << run.out;
    // Guards the dereference of commands + 1 below, which would be past the end if the heading
    // were the last line.
    ASSERT_NE(commands + 1, plan.end()) << run.out;
    EXPECT_TRUE((commands + 1)->starts_with("  ")) << *(commands + 1);
    EXPECT_NE((commands + 1)->find("ffmpeg"), std::string::npos) << *(commands + 1);
    EXPECT_TRUE(plan.back().ends_with(c.output)) << "the last command writes the output";
  }
  EXPECT_TRUE(block(run.out, dir.file("season/e1.nfo")).empty()) << "a companion is no input";
}

// Runs the printed commands in a real shell, so quoting, order and background jobs have to work as
// shown, not just look right.
TEST_F(DryRunTest, TheCommandsShownMakeTheOutputWhenPasted) {
  for (const char* destination : {"mp3", "alac"}) {  // ffmpeg alone; ffmpeg into a helper
    std::string out = dir.file(std::string("pasted-") + destination);
    ProgramRun run =
        runVexa({"convert", dir.file("tone.wav"), "--to", destination, "-o", out, "--dry-run"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> plan = block(run.out, dir.file("tone.wav"));
    auto commands = std::find(plan.begin(), plan.end(), "commands:");
    ASSERT_NE(commands, plan.end()) << run.out;
    // The dry run has made no folder, so the script makes it and enters it, which keeps relative
    // names in the commands inside. set -e stops at the first command that fails in the
    // foreground.
    std::string script = "set -e\nmkdir -p " + out + "\ncd " + out + "\n";
    for (auto line = commands + 1; line != plan.end(); ++line) script += *line + "\n";
    // Holds the shell until background jobs have ended. Without operands wait returns 0 whatever
    // they returned, so the size check on the output has to show that they worked.
    script += "wait\n";
    ProgramRun pasted = runProgram({"sh", "-c", script});
    EXPECT_EQ(pasted.status, 0) << destination << "\n" << script << pasted.err;
    std::string output = plan[0].substr(std::string("output: ").size());
    // file_size throws for a missing file, so absence is counted as 0 bytes and fails as an
    // ordinary comparison.
    EXPECT_GT(fs::exists(output) ? fs::file_size(output) : 0, 1000u)
        << destination << ": " << output;
  }
}

TEST_F(DryRunTest, RefusalsAreTheConversionsOwn) {
  std::string out = dir.file("out");
  // A real conversion comes first, so that tone.mp3 exists and the cases below meet an output that
  // is already there.
  ASSERT_EQ(runVexa({"convert", "-q", dir.file("tone.wav"), "--to", "mp3", "-o", out}).status, 0);
  writeFile(dir.file("broken.mp4"), std::string(4096, 'x'));
  // The status tells the causes apart: an existing output gives 1 with neither flag and 0 with
  // either one, and a source of 4096 x characters, which is no media, gives 3.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of stderr
  } cases[] = {
      {{dir.file("tone.wav")}, 1, out + "/tone.mp3 exists (use --overwrite or --skip-existing)"},
      {{dir.file("tone.wav"), "--skip-existing"}, 0, "skipped: " + out + "/tone.mp3 exists"},
      {{dir.file("tone.wav"), "--overwrite"}, 0, ""},
      {{dir.file("broken.mp4")}, 3, dir.file("broken.mp4") + ": "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"convert", "--to", "mp3", "-o", out, "--dry-run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Taken anew for each case, so a change is reported against the run that made it.
    std::set<std::string> before = tree(dir.path());
    ProgramRun run = runVexa(args);
    EXPECT_EQ(run.status, c.status) << c.err << "\n" << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(tree(dir.path()), before) << c.err;
  }
}

TEST_F(DryRunTest, MatchTakesManyFilesAndFolders) {
  std::string missing = dir.file("missing.mp4");
  std::vector<std::string> inputs = {dir.file("season"), dir.file("tone.wav"), missing};
  // Runs match over the same inputs in each output form; extra holds only the option that selects
  // the form.
  auto match = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"match", "--to", "mp4"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return runVexa(args);
  };
  ProgramRun text = match({});
  EXPECT_EQ(text.status, 3) << "the missing file fails the run: " << text.err;
  EXPECT_NE(text.err.find(missing), std::string::npos) << text.err;
  // One missing input does not stop the others: their plans are still printed although the run
  // ends with 3.
  for (const std::string& source :
       {dir.file("season/e1.mp4"), dir.file("season/extras/e2.mp4"), dir.file("tone.wav")}) {
    std::vector<std::string> plan = block(text.out, source);
    ASSERT_FALSE(plan.empty()) << source << "\n" << text.out;
    EXPECT_TRUE(plan[0].starts_with("output: ")) << plan[0];
  }
  EXPECT_TRUE(
      holds(block(text.out, dir.file("season/e1.mp4")), "video 0:0: copy h264, 320x240, 25 fps"))
      << text.out;

  ProgramRun json = match({"--json"});
  EXPECT_EQ(json.status, 3);
  nlohmann::json list = nlohmann::json::parse(json.out);
  // The season folder counts as its two clips and the missing file gets no entry, so tone.wav is
  // at index 2.
  ASSERT_EQ(list.size(), 3u) << json.out;
  EXPECT_EQ(list[0]["source"], dir.file("season/e1.mp4"));
  EXPECT_EQ(list[2]["source"], dir.file("tone.wav"));
  EXPECT_EQ(list[2]["matched"], true);

  ProgramRun args = match({"--args"});
  EXPECT_EQ(args.status, 3);
  std::vector<std::string> shown = lines(args.out);
  EXPECT_TRUE(holds(shown, "# " + dir.file("tone.wav"))) << args.out;
  // Each line must be a "# " heading, which a shell takes as a comment, a command that mentions
  // ffmpeg, or a mkfifo; any other text on stdout fails.
  for (const std::string& line : shown) {
    EXPECT_TRUE(line.starts_with("# ") || line.find("ffmpeg") != std::string::npos ||
                line.starts_with("mkfifo "))
        << line;
  }
}

}  // namespace
}  // namespace vexa::test
