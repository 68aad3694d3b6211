/*
 * Checks how a bare tool name becomes the path of an executable: the directories given to
 * setToolDirectories are searched in order, and PATH serves when that list is empty. The list and
 * PATH belong to the whole process, so each test sets the list it needs before its first lookup.
 */
#include "task/tool_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace vexa {
namespace {

using test::TempDir;
using test::writeFile;
using test::writeScript;

TEST(ToolLookup, FindsOnlyExecutableFilesByTheirExactName) {
  TempDir first, second;
  writeScript(first.file("vexa-probe-a"), "exit 0\n");
  writeScript(second.file("vexa-probe-a"), "exit 0\n");
  writeScript(second.file("vexa-probe-b"), "exit 0\n");
  writeFile(first.file("vexa-probe-plain"), "not executable\n");
  ::mkdir(first.file("vexa-probe-dir").c_str(), 0755);
  writeScript(first.file("vexa-probe-c.sh"), "exit 0\n");
  // The slash at the end of the second entry must not show up doubled in the path that is found.
  setToolDirectories({first.path(), second.path() + "/"});

  // The case with "../" leads from either directory to a script that does exist, so only the
  // refusal of names with a slash gives the empty result.
  struct Case {
    const char* name;
    std::string tool;
    std::string expected;
  } cases[] = {
      {"first directory wins", "vexa-probe-a", first.file("vexa-probe-a")},
      {"later directory", "vexa-probe-b", second.file("vexa-probe-b")},
      {"not executable", "vexa-probe-plain", ""},
      {"a directory", "vexa-probe-dir", ""},
      {"no extension is added", "vexa-probe-c", ""},
      {"a path is no tool name",
       "../" + first.path().substr(first.path().rfind('/') + 1) + "/vexa-probe-a", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(findTool(c.tool), c.expected) << c.name;
}

TEST(ToolLookup, FallsBackToPath) {
  setToolDirectories({});
  std::string sh = findTool("sh");
  ASSERT_FALSE(sh.empty());
  EXPECT_EQ(sh.substr(sh.size() - 3), "/sh");
  EXPECT_EQ(findTool("vexa-no-such-tool"), "");
}

// An empty or relative PATH entry would name a folder of wherever the host
// runs: such entries are skipped.
TEST(ToolLookup, OnlyAbsolutePathEntriesCount) {
  setToolDirectories({});
  test::TempDir dir;
  test::writeScript(dir.file("vexa-planted"), "exit 0\n");
  // Copied into a string, because the pointer from getenv may not outlast the setenv calls below.
  std::string savedPath = std::getenv("PATH");
  char savedCwd[4096];
  ASSERT_NE(::getcwd(savedCwd, sizeof savedCwd), nullptr);
  // From here on the planted script lies in the current folder, where an empty entry or "." would
  // find it.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  for (const char* path : {":/usr/bin", ".:/usr/bin", "./:/usr/bin", "vexa-sub/..:/usr/bin"}) {
    ::setenv("PATH", path, 1);
    EXPECT_EQ(findTool("vexa-planted"), "") << path;
    EXPECT_EQ(findTool("sh"), "/usr/bin/sh") << path;
  }
  ::setenv("PATH", savedPath.c_str(), 1);
  ASSERT_EQ(::chdir(savedCwd), 0);
}

}  // namespace
}  // namespace vexa
