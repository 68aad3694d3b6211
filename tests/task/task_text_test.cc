/*
 * Compares two text helpers with exact expected strings. One appends arguments to a command line
 * meant for reading, the other turns a chunk of raw bytes into valid UTF-8. Neither needs files or
 * processes, so the cases are plain tables.
 */
#include "task/task_text.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(TaskText, LogCommandLineQuotesSpacesAndBars) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {"plain", {"-i", "in.mov"}, "-i in.mov "},
      {"space", {"-i", "/tmp/My Movie.mov"}, "-i \"/tmp/My Movie.mov\" "},
      {"bar", {"a|b"}, "\"a|b\" "},
      {"quotes alone are not wrapped", {"say\"hi\""}, "say\"hi\" "},
      {"empty argument", {""}, " "},
      {"none", {}, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    // A space or a bar puts quotes round an argument, and one space follows each argument, so an
    // empty one leaves a lone space.
    appendLogCommandLine(line, c.args);
    EXPECT_EQ(line, c.expected) << c.name;
  }
}

TEST(TaskText, CommandLineAccumulates) {
  std::string line;
  appendLogCommandLine(line, {"-a"});
  appendLogCommandLine(line, {"b c"});
  EXPECT_EQ(line, "-a \"b c\" ");
}

TEST(TaskText, ChunksThatAreNotUtf8AreRenderedBytewise) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"ascii", "frame=  12\r", "frame=  12\r"},
      {"valid two-byte", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"valid four-byte", "\xF0\x9F\x8E\xAC", "\xF0\x9F\x8E\xAC"},
      {"lead byte cut off at the end", "a\xC3", "a\xC3\x83"},
      {"continuation byte alone", "\xA9z", "\xC2\xA9z"},
      {"overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
      {"0xFF", "x\xFFy", "x\xC3\xBFy"},
      {"one bad byte renders the whole chunk bytewise", "\xC3\xA9\xFF", "\xC3\x83\xC2\xA9\xC3\xBF"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    // One bad sequence makes each byte of the chunk a code point of the same number: 0xFF becomes
    // U+00FF, written C3 BF, and a good C3 A9 beside it becomes C3 83 C2 A9.
    EXPECT_EQ(decodeOutputChunk(c.bytes), c.expected) << c.name;
    EXPECT_TRUE(isValidUtf8(decodeOutputChunk(c.bytes))) << c.name;
  }
}

}  // namespace
}  // namespace vexa
