#include "hosts/watch/done_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vexa::hosts {
namespace {

namespace fs = std::filesystem;

// rename that fails with EEXIST instead of replacing a file; by a hard link
// where the file system has no such rename.
int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// Copies all of `from` to `to`, a new file, and flushes it; 0 or the errno.
int copyWhole(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat info;
  int out = ::fstat(in, &info) == 0
                ? ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777)
                : -1;
  int error = out < 0 ? errno : 0;
  // In the kernel where it can (one file system type on both sides), by
  // reads and writes otherwise.
  bool inKernel = true;
  while (error == 0) {
    ssize_t copied = inKernel ? ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0) : 0;
    if (inKernel && copied < 0 &&
        (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)) {
      inKernel = false;
    }
    if (!inKernel) {
      char buffer[1 << 16];
      copied = ::read(in, buffer, sizeof buffer);
      for (ssize_t done = 0, n; copied > 0 && done < copied; done += n) {
        n = ::write(out, buffer + done, static_cast<size_t>(copied - done));
        if (n < 0 && errno != EINTR) {
          copied = -1;
          break;
        }
        if (n < 0) n = 0;
      }
    }
    if (copied == 0) break;
    if (copied < 0 && errno != EINTR) error = errno;
  }
  if (error == 0 && ::fsync(out) != 0) error = errno;
  if (out >= 0 && ::close(out) != 0 && error == 0) error = errno;
  ::close(in);
  return error;
}

// The move across file systems; 0 or the errno.
int copyThenRemove(const std::string& source, const fs::path& target) {
  const std::string hidden = (target.parent_path() / ("." + target.filename().string() +
                                                      ".vexa-moving-" + std::to_string(::getpid())))
                                 .string();
  int error = copyWhole(source, hidden);
  if (error == 0) error = renameNoReplace(hidden, target.string());
  if (error != 0) {
    ::unlink(hidden.c_str());
    return error;
  }
  // The name given on the disk too, before the only other copy goes.
  int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return ::unlink(source.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::optional<std::string> moveDoneSource(const std::string& source, const std::string& subfolder,
                                          const std::string& folder) {
  fs::path target = fs::path(folder) / subfolder / fs::path(source).filename();
  std::error_code ignored;  // a folder that cannot be made fails the move below
  fs::create_directories(target.parent_path(), ignored);
  int error = renameNoReplace(source, target.string());
  if (error == EXDEV) error = copyThenRemove(source, target);
  if (error == 0) return std::nullopt;
  if (error == EEXIST) return "not moved: " + target.string() + " exists";
  return "cannot move to " + target.string() + ": " + std::strerror(error);
}

}  // namespace vexa::hosts
