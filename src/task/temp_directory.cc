// The per-user temporary folder. Working files and named pipes are created
// here under guessable names, so the folder must be one nobody else can
// write into or swap for a link.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/diagnostics.h"
#include "task/run_task.h"
#include "task/system_error.h"

namespace vexa {
namespace {

std::string baseTemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  std::string base = (dir && *dir) ? dir : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

// "" when `path` is a directory of ours with mode 0700 (not a link),
// otherwise why not.
std::string checkPrivateDirectory(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return systemErrorText("lstat", errno);
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a directory";
  if (st.st_uid != ::getuid()) return "belongs to another user";
  if ((st.st_mode & 07777) != 0700) return "does not have mode 0700";
  return std::string();
}

// A fresh private folder, made once per process, when the usual one cannot
// be trusted.
std::string fallbackDirectory(const std::string& base) {
  static std::mutex mutex;
  static std::string made;  // guarded by mutex
  std::lock_guard<std::mutex> lock(mutex);
  if (!made.empty() && checkPrivateDirectory(made).empty()) return made;
  std::string pattern = base + "/vexaconverter-" + std::to_string(::getuid()) + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    logPrintf("Unable to create a temporary folder in %s (%s)", base.c_str(),
              systemErrorText("mkdtemp", errno).c_str());
    return base;
  }
  made = pattern;
  return made;
}

}  // namespace

std::string VXRunTask::tempDirectory() {
  std::string base = baseTemporaryDirectory();
  std::string path = base + "/vexaconverter-" + std::to_string(::getuid());
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    std::string why = systemErrorText("mkdir", errno);
    std::string fallback = fallbackDirectory(base);
    logPrintf("Temporary folder %s unusable (%s); using %s", path.c_str(), why.c_str(),
              fallback.c_str());
    return fallback;
  }
  std::string why = checkPrivateDirectory(path);
  if (why.empty()) return path;
  std::string fallback = fallbackDirectory(base);
  logPrintf("Temporary folder %s is not safe (%s); using %s", path.c_str(), why.c_str(),
            fallback.c_str());
  return fallback;
}

}  // namespace vexa
