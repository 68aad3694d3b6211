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

// Adds to `held` those of `files` that the process has open for writing.
void addHeld(const std::string& process, const std::set<FileId>& files, std::set<FileId>& held) {
  std::string fds = process + "/fd";
  DIR* folder = ::opendir(fds.c_str());
  if (!folder) return;  // gone, or not ours to look into
  while (dirent* entry = ::readdir(folder)) {
    if (!allDigits(entry->d_name)) continue;
    struct stat target;
    // Follows the descriptor's link to the open file itself, whatever its name now.
    if (::stat((fds + "/" + entry->d_name).c_str(), &target) != 0) continue;
    FileId id{target.st_dev, target.st_ino};
    if (!files.contains(id) || held.contains(id)) continue;
    int mode = accessMode(process, entry->d_name);
    if (mode == O_WRONLY || mode == O_RDWR) held.insert(id);
  }
  ::closedir(folder);
}

}  // namespace

std::set<FileId> openForWritingElsewhere(const std::set<FileId>& files) {
  std::set<FileId> held;
  if (files.empty()) return held;
  DIR* proc = ::opendir("/proc");
  if (!proc) return held;
  const std::string self = std::to_string(::getpid());
  while (dirent* entry = ::readdir(proc)) {
    if (!allDigits(entry->d_name) || entry->d_name == self) continue;
    addHeld(std::string("/proc/") + entry->d_name, files, held);
    if (held.size() == files.size()) break;
  }
  ::closedir(proc);
  return held;
}

}  // namespace vexa::hosts
