/*
 * Checks folders that live as long as the object that made them, and the sweep that
 * WorkingFolder::make does for folders left by dead processes. A lock held by the owner tells a
 * live folder from a stale one, so the sweep test needs a second process that is killed before it
 * can clean up.
 */
#include "task/working_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace vexa {
namespace {

// Uses lstat so that a symbolic link counts as present even when its target is gone.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(WorkingFolderTest, IsPrivateAndGoesWithItsFiles) {
  test::TempDir parent;
  std::string why, path;
  {
    std::unique_ptr<WorkingFolder> folder = WorkingFolder::make(parent.path(), "work-", &why);
    ASSERT_TRUE(folder) << why;
    path = folder->path();
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    test::writeFile(folder->file("VexaWorkingFile.mov"), "movie");
  }
  // The folder still held a file when its owner left the scope, so removal has to take the
  // contents too.
  EXPECT_FALSE(exists(path));
}

TEST(WorkingFolderTest, OnlyFoldersNobodyHoldsAreSwept) {
  test::TempDir parent;
  std::string why;
  std::unique_ptr<WorkingFolder> live = WorkingFolder::make(parent.path(), "work-", &why);
  ASSERT_TRUE(live) << why;
  // A folder whose owner was killed outright: it held the lock until then.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t owner = ::fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    std::string ignored;
    std::unique_ptr<WorkingFolder> folder = WorkingFolder::make(parent.path(), "work-", &ignored);
    test::writeFile(folder->file("VexaWorkingFile.wav"), "left");
    char done = 1;
    // The byte goes out only after the folder is made and filled, so the parent's read waits until
    // there is something to leave behind.
    if (::write(ready[1], &done, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  std::vector<std::string> before;
  for (const auto& e : std::filesystem::directory_iterator(parent.path())) {
    before.push_back(e.path().string());
  }
  // Two folders also show that the child's own make left the live one alone.
  ASSERT_EQ(before.size(), 2u);
  ::kill(owner, SIGKILL);
  ::waitpid(owner, nullptr, 0);
  // Directory iteration has no fixed order, so the stale folder is the one that is not live.
  std::string stale = before[0] == live->path() ? before[1] : before[0];
  // Names of another form are no working folders, whatever they hold.
  std::filesystem::create_directory(parent.file("work-longer-name"));
  // This has a six-character tail but another prefix, while the one above has the prefix but a
  // longer tail.
  std::filesystem::create_directory(parent.file("other-abcdef"));

  std::unique_ptr<WorkingFolder> next = WorkingFolder::make(parent.path(), "work-", &why);
  ASSERT_TRUE(next) << why;
  EXPECT_FALSE(exists(stale)) << "left by a killed owner";
  EXPECT_TRUE(exists(live->path())) << "held by this process";
  EXPECT_TRUE(exists(parent.file("work-longer-name")));
  EXPECT_TRUE(exists(parent.file("other-abcdef")));
}

TEST(WorkingFolderTest, AParentThatTakesNoFolderIsAnErrorThatSaysWhy) {
  test::TempDir parent;
  std::string why;
  EXPECT_FALSE(WorkingFolder::make(parent.file("none"), "work-", &why));
  EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
}

}  // namespace
}  // namespace vexa
