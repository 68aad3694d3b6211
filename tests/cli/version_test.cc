// vexa --version names what a conversion depends on: the tools found and
// the definition in use, each as this run would use them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

// Runs --version as installed, with a definition of one's own and without tools. Missing tools are
// reported in the text and do not change the status, which stays 0.
TEST(Version, NamesTheToolsAndTheDefinitionInUse) {
  TempDir dir;
  std::string shipped = std::string(VEXA_TEST_DATA_DIR) + "/converter-definition.vexacnv";
  std::string own = dir.file("own.vexacnv");
  // The added line is a comment, so the definition still means the same, but its text differs and
  // so must its hash.
  writeFile(own, readFile(shipped) + "\n# one change\n");
  std::string ffmpeg = captureOutput({"sh", "-c", "command -v ffmpeg"});
  std::string mediainfo = captureOutput({"sh", "-c", "command -v mediainfo"});
  ASSERT_FALSE(ffmpeg.empty());
  // Drops the newline that ends the output of `command -v`.
  ffmpeg.pop_back();
  mediainfo.pop_back();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string path;                // PATH for the run; "" to keep it
    std::vector<std::string> lines;  // each line starts so, in order
  } cases[] = {
      {"as installed",
       {"--version"},
       "",
       {"vexa 0.1.0", "ffmpeg: " + ffmpeg + " (ffmpeg version ",
        "mediainfo: " + mediainfo + " (MediaInfoLib - v", "definition: "}},
      {"a definition of one's own, named after --version",
       {"--version", "--definition", own},
       "",
       {"vexa 0.1.0", "ffmpeg: ", "mediainfo: ", "definition: " + own + " (hash "}},
      {"no tools on PATH",
       {"--version"},
       "/nonexistent",
       {"vexa 0.1.0", "ffmpeg: not found in ", "mediainfo: not found in ", "definition: "}},
  };
  std::string hashes[2];
  // Copied into a string, because setenv may invalidate the pointer that getenv returned.
  std::string savedPath = std::getenv("PATH");
  for (const Case& c : cases) {
    // The child inherits PATH from this process. It is restored right after the run, before a
    // failed check could leave the loop.
    if (!c.path.empty()) ::setenv("PATH", c.path.c_str(), 1);
    ProgramRun r = runVexa(c.args);
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    std::vector<std::string> got;
    // Collects the lines that end in a newline, without the newline itself.
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
      got.push_back(r.out.substr(at, end - at));
    }
    ASSERT_EQ(got.size(), c.lines.size()) << c.name << "\n" << r.out;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(got[i].starts_with(c.lines[i])) << c.name << ": " << got[i];
    }
    // `c` refers into the array, so the subtraction gives its index. The first two cases use
    // different definitions and are the ones compared.
    if (&c - cases < 2) hashes[&c - cases] = got.back().substr(got.back().find("(hash"));
  }
  EXPECT_NE(hashes[0], hashes[1]) << "the hash tells the two definitions apart";
}

}  // namespace
}  // namespace vexa::test
