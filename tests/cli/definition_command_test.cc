// `vexa definition check [FILE]`, run as the built program.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using ToolRun = test::ProgramRun;
using test::runVexa;

// Runs the built program's definition check on small files written by each test, and compares exit
// status, standard output and standard error, mostly character for character. Status 1 stands for
// a definition that cannot be opened, read or parsed as FILE, and status 2 for a --definition
// option that cannot be used. This text is the valid sample the tests share: one entry in each of
// its five blocks keeps the dump short enough to compare whole.
const std::string kValid =
    "destinations { d { p = 1 } } containers { c (x) { r = y } } "
    "rules { destinations (d) { container { a = 1 } ==> { b = 2 } } } "
    "parameters { q { default = 1 } } codecs { k (m) { default { o = 1 } } }\n";

TEST(DefinitionCommand, PrintsTheDumpOfAGoodFile) {
  test::TempDir dir;
  test::writeFile(dir.file("good.vexacnv"), kValid);
  ToolRun run = runVexa({"definition", "check", dir.file("good.vexacnv")});
  EXPECT_EQ(run.status, 0);
  // The dump is not a copy of the input: numbers come back with six decimals, and the codec is
  // listed before the parameter although the file has them the other way round.
  EXPECT_EQ(run.out,
            "Defintition Dump\nDestination(d)\n\tp = 1.000000\nContainer(c)\n"
            "ConversionRule(d)\ncontainer\n  a = 1.000000\n  b=2.000000\n\n"
            "Codec(k)\nParameter(q)\n\nRules\n");
  EXPECT_EQ(run.err, "");
}

TEST(DefinitionCommand, SyntaxErrorPrintsEchoAndErrorLine) {
  test::TempDir dir;
  test::writeFile(dir.file("bad.vexacnv"), "destinations {\n ; }\n");
  ToolRun run = runVexa({"definition", "check", dir.file("bad.vexacnv")});
  EXPECT_EQ(run.status, 1);
  // The error appears on both streams, but only standard error carries the "vexa: " prefix.
  EXPECT_EQ(run.out, ";Error #2:syntax error, unexpected BLOCK_CLOSE, expecting NAME\n");
  EXPECT_EQ(run.err, "vexa: Error #2:syntax error, unexpected BLOCK_CLOSE, expecting NAME\n");
}

TEST(DefinitionCommand, MissingFile) {
  ToolRun run = runVexa({"definition", "check", "/nonexistent/x.vexacnv"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "vexa: Unable to open input file\n");
}

TEST(DefinitionCommand, DefaultsToTheShippedDefinition) {
  ToolRun run = runVexa({"definition", "check"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Defintition Dump\nDestination(mp4)\n", 0), 0u);
  EXPECT_EQ(run.err, "");
}

TEST(DefinitionCommand, DefaultIsTheHostDefinitionWhenGiven) {
  test::TempDir dir;
  test::writeFile(dir.file("host.vexacnv"), kValid);
  ToolRun run = runVexa({"--definition", dir.file("host.vexacnv"), "definition", "check"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Defintition Dump\nDestination(d)\n", 0), 0u);
  // An explicit FILE wins over --definition.
  test::writeFile(dir.file("bad.vexacnv"), "");
  ToolRun explicitFile = runVexa(
      {"--definition", dir.file("host.vexacnv"), "definition", "check", dir.file("bad.vexacnv")});
  EXPECT_EQ(explicitFile.status, 1);
  EXPECT_EQ(explicitFile.err,
            "vexa: Error #1:syntax error, unexpected $end, expecting BLOCK_DESTINATIONS\n");
}

// A --definition that cannot be read is a usage error, never a quiet
// fallback to the library's own definition (nor a wait on a FIFO).
TEST(DefinitionCommand, AHostDefinitionThatCannotBeReadIsAUsageError) {
  test::TempDir dir;
  // Nothing ever writes to this FIFO, so a program that opened it for reading in the ordinary way
  // would block and the test would hang.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    // The reason starts with its own separator because it is joined directly to the path in the
    // expected message.
    std::string path, reason;
  } cases[] = {
      {dir.file("missing.vexacnv"), ": No such file or directory"},
      {dir.path(), " is a folder, not a definition file"},
      {dir.file("fifo"), " is not a regular file"},
  };
  for (const Case& c : cases) {
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"destinations"}, {"definition", "check"}}) {
      // After this insertion args[2] is the command word, which the failure messages below print.
      args.insert(args.begin(), {"--definition", c.path});
      ToolRun run = runVexa(args);
      EXPECT_EQ(run.status, 2) << c.path << " " << args[2];
      EXPECT_NE(run.err.find("--definition: " + c.path + c.reason), std::string::npos)
          << c.path << " " << args[2] << ": " << run.err;
      EXPECT_EQ(run.out, "") << c.path;
    }
  }
}

TEST(DefinitionCommand, VerboseKeepsTheOutputOnStandardOutput) {
  test::TempDir dir;
  test::writeFile(dir.file("bad.vexacnv"), "destinations [ {\n}\n");
  ToolRun run = runVexa({"-v", "definition", "check", dir.file("bad.vexacnv")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "[Error #2:syntax error, unexpected BLOCK_CLOSE, expecting NAME\n");
  EXPECT_EQ(run.err, "vexa: Error #2:syntax error, unexpected BLOCK_CLOSE, expecting NAME\n");
}

TEST(DefinitionCommand, DashDashEndsOptions) {
  test::TempDir dir;
  test::writeFile(dir.file("-odd.vexacnv"), kValid);
  ToolRun run = runVexa({"definition", "check", "--", dir.file("-odd.vexacnv")});
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST(DefinitionCommand, ReadErrorIsAnErrorNotACrash) {
  test::TempDir dir;
  // On Linux a folder can be opened for reading but not read, so the failure comes from the
  // scanner and its message differs from the one for a missing file.
  ToolRun run = runVexa({"definition", "check", dir.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "vexa: input in flex scanner failed\n");
}

TEST(DefinitionCommand, AFifoIsRefusedInsteadOfWaitedOn) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ToolRun run = runVexa({"definition", "check", dir.file("fifo")});
  // As FILE, a FIFO gives status 1 and the message of a missing file; through --definition it
  // gives status 2.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "vexa: Unable to open input file\n");
}

TEST(DefinitionCommand, Help) {
  ToolRun run = runVexa({"definition", "check", "--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("FILE"), std::string::npos);
}

}  // namespace
}  // namespace vexa
