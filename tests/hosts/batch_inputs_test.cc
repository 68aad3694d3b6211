// The files of a batch from the files and folders it names.
#include "hosts/batch/batch_inputs.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

// "PATH|SUBFOLDER" per input, the paths below `root`.
std::vector<std::string> describe(const hosts::InputList& list, const std::string& root) {
  // The relative path is worked out from the text alone, without touching the disk, so a link
  // shows under its own name and not its target's. A file found in a folder reads
  // "tree/s1/e1.mkv|s1"; one named directly has an empty subfolder and the marker,
  // "loose.mov||named".
  std::vector<std::string> lines;
  for (const auto& input : list.inputs) {
    lines.push_back(fs::path(input.path).lexically_relative(root).string() + "|" + input.subfolder +
                    (input.fromFolder ? "" : "|named"));
  }
  return lines;
}

class BatchInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parents are created along the way, so "tree/s1/extras" also provides tree and tree/s1. The
    // folders must stand before the files are written into them.
    for (const char* folder : {"tree/s1/extras", "tree/s2", "outside"}) {
      fs::create_directories(dir.file(folder));
    }
    for (const char* file :
         {"tree/top.mov", "tree/s1/e1.mkv", "tree/s1/e2.mkv", "tree/s1/extras/making-of.mp4",
          "tree/s2/notes.txt", "outside/secret.mov", "loose.mov"}) {
      writeFile(dir.file(file), "x");
    }
    // Two links leave the tree, one to a file and one to a folder. The third has a relative
    // target, resolved from the folder that holds the link: tree/s2/../top.mov is tree/top.mov, so
    // it stays inside.
    fs::create_symlink(dir.file("outside/secret.mov"), dir.file("tree/s2/link-out.mov"));
    fs::create_symlink(dir.file("outside"), dir.file("tree/s2/folder-out"));
    fs::create_symlink("../top.mov", dir.file("tree/s2/link-in.mov"));
  }
  TempDir dir;
};

TEST_F(BatchInputs, WalksFoldersInOrderAndKeepsTheirTree) {
  auto list = hosts::collectInputs({dir.file("loose.mov"), dir.file("tree")}, {});
  EXPECT_EQ(describe(list, dir.path()),
            (std::vector<std::string>{"loose.mov||named", "tree/s1/e1.mkv|s1", "tree/s1/e2.mkv|s1",
                                      "tree/s1/extras/making-of.mp4|s1/extras",
                                      "tree/s2/link-in.mov|s2", "tree/top.mov|"}));
  EXPECT_EQ(list.companions, std::vector<std::string>{dir.file("tree/s2/notes.txt")});
  // The two are link-out.mov and folder-out. The linked folder gives a single note, and the
  // secret.mov behind it shows up nowhere.
  ASSERT_EQ(list.skipped.size(), 2u);
  for (const auto& note : list.skipped) {
    EXPECT_EQ(note.reason, "a symbolic link out of " + dir.file("tree")) << note.path;
  }
  EXPECT_TRUE(list.problems.empty());
}

TEST_F(BatchInputs, IncludeAndExcludePatterns) {
  struct Case {
    hosts::InputFilter filter;
    std::vector<std::string> expected;
  } cases[] = {
      {{{"*.mkv"}, {}}, {"tree/s1/e1.mkv|s1", "tree/s1/e2.mkv|s1"}},
      {{{"s1/*"}, {"*2*"}}, {"tree/s1/e1.mkv|s1"}},
      {{{}, {"*.mkv", "*.txt", "*.mov"}}, {"tree/s1/extras/making-of.mp4|s1/extras"}},
  };
  for (const Case& c : cases) {
    auto list = hosts::collectInputs({dir.file("tree")}, c.filter);
    EXPECT_EQ(describe(list, dir.path()), c.expected)
        << ::testing::PrintToString(c.filter.include) << ::testing::PrintToString(c.filter.exclude);
  }
  // A file named on the command line is taken whatever the patterns say.
  auto named = hosts::collectInputs({dir.file("loose.mov")}, {{"*.mkv"}, {"*.mov"}});
  EXPECT_EQ(named.inputs.size(), 1u);
}

TEST_F(BatchInputs, AFolderThatCannotBeReadIsAProblem) {
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(dir.file("tree/s2").c_str(), 0);
  // Root reads every folder: the walk then runs in a child as nobody.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // Giving up root cannot be undone, so only the child does it. Groups go before the user id,
  // since a process that is no longer root may not change them.
  pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
         ::setresuid(65534, 65534, 65534) != 0)) {
      ::_exit(2);
    }
    auto list = hosts::collectInputs({dir.file("tree")}, {});
    std::string text = std::to_string(list.inputs.size()) + "\n";
    for (const auto& p : list.problems) text += p.path + "|" + p.reason + "\n";
    ssize_t written = ::write(report[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  ::close(report[1]);
  std::string text;
  char buffer[4096];
  // Reading ends when the last write end is closed, which is why the parent closes its own first.
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(report[0]);
  int raw = 0;
  ::waitpid(child, &raw, 0);
  ::chmod(dir.file("tree/s2").c_str(), 0755);
  // Checked only after the folder's mode is restored, so a failure here does not leave an
  // unreadable folder behind.
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
  // The four are e1.mkv, e2.mkv, making-of.mp4 and top.mov.
  EXPECT_EQ(text, "4\n" + dir.file("tree/s2") + "|cannot read the folder: Permission denied\n")
      << "the rest is still walked";
}

}  // namespace
}  // namespace vexa::test
