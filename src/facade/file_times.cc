/*
 * Reads a file's dates with statx and puts the modification date back with utimensat. A date the
 * kernel did not report stays an empty optional, and restoring from an empty modification date
 * fails before any system call.
 */
#include "facade/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vexa {
namespace {

timespec toTimespec(const struct statx_timestamp& t) {
  timespec result{};
  result.tv_sec = t.tv_sec;
  result.tv_nsec = t.tv_nsec;
  return result;
}

}  // namespace

FileTimes readFileTimes(const std::string& path) {
  FileTimes times;
  struct statx info {};
  if (path.empty() || ::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) {
    return times;
  }
  times.examined = true;
  // A successful statx can still lack the birth time; stx_mask tells which fields were filled in.
  if (info.stx_mask & STATX_BTIME) times.created = toTimespec(info.stx_btime);
  if (info.stx_mask & STATX_MTIME) times.modified = toTimespec(info.stx_mtime);
  return times;
}

bool restoreModificationTime(const std::string& path, const FileTimes& times) {
  if (!times.modified) return false;
  timespec both[2];
  both[0].tv_sec = 0;
  both[0].tv_nsec = UTIME_OMIT;
  both[1] = *times.modified;
  return ::utimensat(AT_FDCWD, path.c_str(), both, 0) == 0;
}

}  // namespace vexa
