#include "task/working_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/diagnostics.h"
#include "task/run_task.h"
#include "task/system_error.h"

namespace vexa {
namespace {

// An open descriptor of the folder at `path` (never a link), -1 on failure.
int openFolder(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The descriptor still names what is at `path`: nobody removed the folder
// while its lock was being taken.
bool stillThere(int fd, const std::string& path) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void removeAll(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) logPrintf("Unable to remove %s (%s)", path.c_str(), error.message().c_str());
}

}  // namespace

std::unique_ptr<WorkingFolder> WorkingFolder::make(const std::string& folder,
                                                   const std::string& prefix, std::string* why,
                                                   bool sweep) {
  std::string parent = folder;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  if (sweep) removeStaleWorkingFolders(parent, prefix);
  // A sweep by another process may remove a folder between its making and
  // its locking; the maker then simply tries again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      *why = "cannot make a private folder in " + parent + " (" + systemErrorText("mkdtemp", errno);
      return nullptr;
    }
    int fd = openFolder(pattern);
    if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && stillThere(fd, pattern)) {
      return std::unique_ptr<WorkingFolder>(new WorkingFolder(pattern, fd));
    }
    if (fd >= 0) ::close(fd);
  }
  *why = "cannot hold a working folder in " + parent;
  return nullptr;
}

std::unique_ptr<WorkingFolder> WorkingFolder::makeForConversion(std::string* why) {
  std::string temp = VXRunTask::tempDirectory(why);
  return temp.empty() ? nullptr : make(temp, kConversionFolderPrefix, why);
}

WorkingFolder::WorkingFolder(std::string path, int lockFd)
    : path_(std::move(path)), lockFd_(lockFd), maker_(::getpid()) {}

WorkingFolder::~WorkingFolder() {
  // Removed while still held, so that no sweep races the removal.
  if (::getpid() == maker_) removeAll(path_);
  ::close(lockFd_);
}

void removeStaleWorkingFolders(const std::string& parent, const std::string& prefix) {
  DIR* dir = ::opendir(parent.c_str());
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string path = parent + "/" + name;
    int fd = openFolder(path);
    if (fd < 0) continue;
    // Its owner holds the lock until it has removed the folder itself.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillThere(fd, path)) {
      logPrintf("Removing %s, left by a process that is gone", path.c_str());
      removeAll(path);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace vexa
