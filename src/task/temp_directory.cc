// The per-user temporary folder. Working files and named pipes are created
// here under guessable names, so the folder must be one nobody else can
// write into or swap for a link.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "base/diagnostics.h"
#include "task/run_task.h"
#include "task/system_error.h"
#include "task/working_folder.h"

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

// A fresh private folder, made once per process when the usual one cannot
// be trusted, held while the process lives and removed at its exit; one
// left by a killed process is swept when the next one is made. "" with
// *why set when none can be made.
std::string fallbackDirectory(const std::string& base, const std::string& prefix,
                              std::string* why) {
  static std::mutex mutex;
  static std::unique_ptr<WorkingFolder> made;  // guarded by mutex; removed at exit
  std::lock_guard<std::mutex> lock(mutex);
  if (made && checkPrivateDirectory(made->path()).empty()) return made->path();
  made = WorkingFolder::make(base, prefix, why);
  return made ? made->path() : std::string();
}

}  // namespace

std::string VXRunTask::tempDirectory(std::string* why) {
  std::string base = baseTemporaryDirectory();
  std::string path = base + "/vexaconverter-" + std::to_string(::getuid());
  std::string problem;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = systemErrorText("mkdir", errno);
  } else {
    problem = checkPrivateDirectory(path);
    if (problem.empty()) return path;
  }
  // Never the shared folder itself: names made there could be taken over.
  std::string failure;
  std::string fallback = fallbackDirectory(base, path.substr(base.size() + 1) + "-", &failure);
  if (fallback.empty()) {
    std::string text =
        "no private temporary folder: " + path + " is unusable (" + problem + ") and " + failure;
    logPrintf("%s", text.c_str());
    if (why) *why = text;
    return std::string();
  }
  logPrintf("Temporary folder %s unusable (%s); using %s", path.c_str(), problem.c_str(),
            fallback.c_str());
  return fallback;
}

}  // namespace vexa
