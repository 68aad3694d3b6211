#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "base/diagnostics.h"
#include "support/temp_dir.h"
#include "task/run_task.h"

namespace vexa {
namespace {

// Points TMPDIR at a fresh folder for one test.
class TempDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old) saved = old, hadTmpdir = true;
    ::setenv("TMPDIR", base.path().c_str(), 1);
    setLogSink([this](std::string_view t) { log.append(t); });
  }
  void TearDown() override {
    if (hadTmpdir) {
      ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    setLogSink(nullptr);
  }

  static bool isPrivateDirectory(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 07777) == 0700;
  }

  test::TempDir base;
  std::string usual = base.path() + "/vexaconverter-" + std::to_string(::getuid());
  std::string saved;
  bool hadTmpdir = false;
  std::string log;
};

TEST_F(TempDirectoryTest, CreatesAPrivatePerUserFolder) {
  EXPECT_EQ(VXRunTask::tempDirectory(), usual);
  EXPECT_TRUE(isPrivateDirectory(usual));
  EXPECT_EQ(VXRunTask::tempDirectory(), usual);  // and reuses it
  EXPECT_EQ(log, "");
}

TEST_F(TempDirectoryTest, AFolderThatCannotBeTrustedIsNotUsed) {
  test::TempDir elsewhere;
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* why;
  } cases[] = {
      {"open to others", [&] { ::mkdir(usual.c_str(), 0777), ::chmod(usual.c_str(), 0777); },
       "does not have mode 0700"},
      {"a link", [&] { ::symlink(elsewhere.path().c_str(), usual.c_str()); }, "symbolic link"},
      {"a file", [&] { test::writeFile(usual, ""); }, "not a directory"},
  };
  for (const Case& c : cases) {
    ::rmdir(usual.c_str());
    ::unlink(usual.c_str());
    log.clear();
    c.prepare();
    std::string dir = VXRunTask::tempDirectory();
    EXPECT_NE(dir, usual) << c.name;
    EXPECT_EQ(dir.rfind(usual + "-", 0), 0u) << c.name << ": " << dir;
    EXPECT_TRUE(isPrivateDirectory(dir)) << c.name;
    EXPECT_NE(log.find(c.why), std::string::npos) << c.name << ": " << log;
  }
}

// A process that had to make a folder of its own removes it at its exit,
// so runs do not pile them up.
TEST_F(TempDirectoryTest, AFallbackFolderGoesWithItsProcess) {
  test::writeFile(usual, "");  // the usual folder cannot be made
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string dir = VXRunTask::tempDirectory();
    bool sent = ::write(report[1], dir.c_str(), dir.size()) == static_cast<ssize_t>(dir.size());
    std::exit(sent ? 0 : 1);  // exit handlers run
  }
  ::close(report[1]);
  char buffer[4096];
  ssize_t n = ::read(report[0], buffer, sizeof buffer);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_GT(n, 0);
  std::string dir(buffer, static_cast<size_t>(n));
  EXPECT_EQ(dir.rfind(usual + "-", 0), 0u) << dir;
  struct stat st;
  EXPECT_NE(::lstat(dir.c_str(), &st), 0) << dir << " outlived its process";
}

// Working in the shared folder itself would let others take over the names
// made there: no folder at all is the answer, with the reason.
TEST_F(TempDirectoryTest, NoPrivateFolderIsAnErrorInsteadOfTheSharedOne) {
  std::string file = base.file("not-a-folder");
  test::writeFile(file, "");
  ::setenv("TMPDIR", file.c_str(), 1);
  std::string why;
  EXPECT_EQ(VXRunTask::tempDirectory(&why), "");
  EXPECT_NE(why.find("no private temporary folder"), std::string::npos) << why;
  EXPECT_NE(why.find("Not a directory"), std::string::npos) << why;
}

}  // namespace
}  // namespace vexa
