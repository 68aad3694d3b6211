// Help as people ask for it: `vexa help`, a near miss answered with what
// was meant, and examples at the end of each command's --help.
#include <gtest/gtest.h>

#include <sstream>

#include "support/program_run.h"

namespace vexa::test {
namespace {

// Each case fixes the status and the whole of stderr, so help that succeeds must leave stderr
// empty. The near misses cover a command behind a global option, an option with `=value` attached,
// and a subcommand, whose suggestion names the full command.
TEST(CommandHelp, NearMissesAndHelpAsTyped) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // a line the output holds
    std::string err;  // exactly
  } cases[] = {
      {{"convrt", "film.mkv"},
       2,
       "",
       "vexa: unknown command 'convrt': did you mean 'vexa convert'?\n"},
      {{"-v", "mtach", "film.mkv"},
       2,
       "",
       "vexa: unknown command 'mtach': did you mean 'vexa match'?\n"},
      {{"convert", "film.mkv", "--too", "mkv"},
       2,
       "",
       "vexa: unknown option '--too': did you mean '--to'?\n"},
      {{"convert", "film.mkv", "--to", "mkv", "--jbos=2"},
       2,
       "",
       "vexa: unknown option '--jbos': did you mean '--jobs'?\n"},
      {{"queue", "ad", "film.mkv"},
       2,
       "",
       "vexa: unknown command 'ad': did you mean 'vexa queue add'?\n"},
      {{"help"}, 0, "  convert                     convert media files for a destination", ""},
      {{"help", "queue", "add"}, 0, "add jobs for media files or folders", ""},
      {{"help", "convrt"}, 2, "", "vexa: no command 'convrt': did you mean 'vexa help convert'?\n"},
      {{"convert", "--help"}, 0, "  --to DEST REQUIRED          destination code", ""},
      {{"queue", "add", "--help"}, 0, "  --to DEST REQUIRED          destination code", ""},
  };
  for (const Case& c : cases) {
    ProgramRun r = runVexa(c.args);
    std::string typed = "vexa";
    for (const std::string& a : c.args) typed += " " + a;
    EXPECT_EQ(r.status, c.status) << typed << "\n" << r.err;
    EXPECT_EQ(r.err, c.err) << typed;
    if (!c.out.empty()) {
      // The newline added here means the expected text must run to the end of its line; it may
      // start anywhere in it.
      EXPECT_NE(r.out.find(c.out + "\n"), std::string::npos) << typed << "\n" << r.out;
    }
  }
}

// The commands are taken from the list `vexa help` prints, so a command added to that list is
// checked without a change here.
TEST(CommandHelp, EveryCommandEndsItsHelpWithExamplesOfItself) {
  ProgramRun list = runVexa({"help"});
  ASSERT_EQ(list.status, 0);
  // 13 is the length of "Subcommands:\n", so reading starts at the first command's line. The loop
  // stops at the first line not indented by two spaces.
  std::istringstream lines(list.out.substr(list.out.find("Subcommands:\n") + 13));
  int commands = 0;
  for (std::string line; std::getline(lines, line) && line.starts_with("  ");) {
    // The name runs from column 2 to the next space: in "  convert   ..." that space is at 9,
    // which gives 7 characters.
    std::string name = line.substr(2, line.find(' ', 2) - 2);
    if (name == "help") continue;
    ++commands;
    ProgramRun help = runVexa({name, "--help"});
    // The search is from the back, and every non-empty line after the heading must be an example,
    // so no other section can follow.
    size_t examples = help.out.rfind("\nExamples:\n");
    ASSERT_NE(examples, std::string::npos) << name << "\n" << help.out;
    std::istringstream tail(help.out.substr(examples + 11));
    int count = 0;
    for (std::string example; std::getline(tail, example);) {
      if (example.empty()) continue;
      // The name must end the line or be followed by a space, so a longer command that merely
      // begins with it does not count.
      EXPECT_TRUE(example == "  vexa " + name || example.starts_with("  vexa " + name + " "))
          << name << ": " << example;
      ++count;
    }
    EXPECT_GE(count, 2) << name;
  }
  // Without this floor the test would pass on a list from which no command was read.
  EXPECT_GE(commands, 5) << list.out;
}

}  // namespace
}  // namespace vexa::test
