#include "hosts/watch/open_writers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vexa::hosts {
namespace {

bool allDigits(const char* name) {
  if (*name == '\0') return false;
  for (; *name; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// The access mode descriptor `fd` of the process was opened with, from the
// "flags:" line of its fdinfo (octal); -1 when it is gone.
int accessMode(const std::string& process, const char* fd) {
  std::FILE* info = std::fopen((process + "/fdinfo/" + fd).c_str(), "re");
  if (!info) return -1;
  int mode = -1;
  char line[256];
  while (std::fgets(line, sizeof line, info)) {
    if (std::strncmp(line, "flags:", 6) == 0) {
      mode = static_cast<int>(std::strtol(line + 6, nullptr, 8) & O_ACCMODE);
      break;
    }
  }
  std::fclose(info);
  return mode;
}

bool holdsForWriting(const std::string& process, dev_t device, ino_t inode) {
  std::string fds = process + "/fd";
  DIR* folder = ::opendir(fds.c_str());
  if (!folder) return false;  // gone, or not ours to look into
  bool holds = false;
  while (dirent* entry = ::readdir(folder)) {
    if (!allDigits(entry->d_name)) continue;
    struct stat target;
    // Follows the descriptor's link to the open file itself, whatever its name now.
    if (::stat((fds + "/" + entry->d_name).c_str(), &target) != 0) continue;
    if (target.st_dev != device || target.st_ino != inode) continue;
    int mode = accessMode(process, entry->d_name);
    if (mode == O_WRONLY || mode == O_RDWR) {
      holds = true;
      break;
    }
  }
  ::closedir(folder);
  return holds;
}

}  // namespace

bool openForWritingElsewhere(dev_t device, ino_t inode) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  const std::string self = std::to_string(::getpid());
  bool held = false;
  while (dirent* entry = ::readdir(proc)) {
    if (!allDigits(entry->d_name) || entry->d_name == self) continue;
    if (holdsForWriting(std::string("/proc/") + entry->d_name, device, inode)) {
      held = true;
      break;
    }
  }
  ::closedir(proc);
  return held;
}

}  // namespace vexa::hosts
