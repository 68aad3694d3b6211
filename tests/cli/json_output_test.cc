// The JSON the commands print for scripts: every record carries the version
// first, and the definition's numbers are numbers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/json_text.h"
#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using Json = nlohmann::ordered_json;
using test::ProgramRun;
using test::runShippedVexa;

// Each row gives a definition's text and the JSON value it must become. Text that merely resembles
// a number stays a string: "1e3", " 1" and "1.5.2" come back unchanged, and so do "inf" and "nan",
// which JSON has no numbers for.
TEST(DefinitionValue, NumbersTheLibraryWritesBecomeNumbersAndOtherTextStays) {
  struct Case {
    std::string text;
    Json expected;
  } cases[] = {
      {"160000.000000", 160000},
      {"1.000000", 1},
      {"0.500000", 0.5},
      {"-2.000000", -2},
      {"0", 0},
      {"3gp", "3gp"},
      {"1e3", "1e3"},
      {" 1", " 1"},
      {"", ""},
      {"limit(...)", "limit(...)"},
      {"1920x1080", "1920x1080"},
      {"-", "-"},
      {"inf", "inf"},
      {"nan", "nan"},
      {"1.5.2", "1.5.2"},
  };
  for (const Case& c : cases) {
    Json value = cli::definitionValue(c.text);
    EXPECT_EQ(value, c.expected) << c.text;
    // nlohmann's == finds 160000 and 160000.0 equal, so the check above would accept a float. This
    // one requires "160000.000000" to come back as an integer and "0.500000" not to.
    EXPECT_EQ(value.is_number_integer(), c.expected.is_number_integer()) << c.text;
  }
}

// Every record a script reads: the object itself, or each element of an
// array, or each line of a JSON-lines text.
std::vector<Json> records(const std::string& text, bool lines) {
  std::vector<Json> out;
  if (lines) {
    std::istringstream in(text);
    // Each line must be a whole JSON document by itself: a record spread over two lines, or a
    // blank line, makes parse throw and fails the test.
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }
  Json document = Json::parse(text);
  // A lone object becomes a list of one, while an empty array gives an empty list, which the
  // caller rejects.
  if (!document.is_array()) return {document};
  for (const Json& element : document) out.push_back(element);
  return out;
}

TEST(JsonOutput, EveryRecordOfEveryCommandStartsWithTheVersion) {
  test::TempDir dir;
  std::string clip = test::makeMp4H264Aac(dir.path());
  ASSERT_FALSE(clip.empty());
  std::string queue = "sqlite:" + dir.file("jobs.db");
  // Gives `queue list` below a job to show.
  ASSERT_EQ(runShippedVexa({"queue", "add", "--queue", queue, clip, "--to", "mkv"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    bool onStderr = false, lines = false;
  } cases[] = {
      {{"info", clip, "--json"}},
      {{"info", clip, dir.file("missing.mp4"), "--json"}},
      {{"info", dir.path(), "--jsonl"}, false, true},
      {{"match", clip, "--to", "webm", "--json"}},
      {{"destinations", "--json"}},
      {{"destinations", "mp4", "--json"}},
      {{"queue", "list", "--queue", queue, "--json"}},
      {{"convert", clip, "--to", "m4a", "-o", dir.file("out"), "--json"}},
      {{"convert", clip, "--to", "m4a", "-o", dir.file("out"), "--progress", "json"}, true, true},
      {{"convert", clip, "--to", "m4a", "-o", dir.file("out"), "--skip-existing", "--progress",
        "json"},
       true,
       true},
  };
  for (const Case& c : cases) {
    std::string typed;
    for (const std::string& a : c.args) typed += " " + a;
    ProgramRun run = runShippedVexa(c.args);
    // With --progress json the records are read from stderr, one a line; the other cases print
    // theirs on stdout.
    std::vector<Json> got = records(c.onStderr ? run.err : run.out, c.lines);
    ASSERT_FALSE(got.empty()) << typed << "\n" << run.err;
    for (const Json& record : got) {
      // Must hold before the next check, since key() throws on an iterator of anything but an
      // object.
      ASSERT_TRUE(record.is_object()) << typed;
      // Json is ordered_json, which keeps the keys as written. The default nlohmann::json sorts
      // them, so begin() would show the alphabetically first key instead.
      EXPECT_EQ(record.begin().key(), "version") << typed << ": " << record.dump();
      EXPECT_EQ(record["version"], cli::kJsonVersion) << typed;
    }
  }
}

TEST(JsonOutput, TheDefinitionsNumbersAreJsonNumbers) {
  test::TempDir dir;
  std::string clip = test::makeMp4H264Aac(dir.path());
  ASSERT_FALSE(clip.empty());
  ProgramRun match = runShippedVexa({"match", clip, "--to", "webm", "--json"});
  ASSERT_EQ(match.status, 0) << match.err;
  Json plan = Json::parse(match.out);
  // Without this flag the loops would pass without checking a thing if no target had "bits".
  bool sawBits = false;
  for (const Json& stream : plan["streams"]) {
    for (const Json& target : stream["targets"]) {
      if (!target.contains("bits")) continue;
      sawBits = true;
      EXPECT_TRUE(target["bits"].is_number_integer()) << target.dump();
      EXPECT_GT(target["bits"].get<int>(), 8000);
      EXPECT_TRUE(target["codec"].is_string()) << target.dump();
    }
  }
  EXPECT_TRUE(sawBits) << "webm's audio rule sets a bit rate: " << match.out;

  ProgramRun list = runShippedVexa({"destinations", "--json"});
  ASSERT_EQ(list.status, 0) << list.err;
  for (const Json& d : Json::parse(list.out)) {
    const Json& properties = d["properties"];
    EXPECT_TRUE(properties["extension"].is_string()) << d["code"];
    // The key is optional, but its value must be a number where it is present.
    if (properties.contains("faststart")) EXPECT_TRUE(properties["faststart"].is_number());
  }
}

}  // namespace
}  // namespace vexa
