/*
 * Opens the path once and takes type, size and first bytes from that one descriptor, so they
 * belong to the same file even if the path is replaced meanwhile.
 */
#include "base/file_look.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vexa {

FileLook lookAtFile(const std::string& path) {
  FileLook look;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    look.error = errno;
    return look;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    look.error = errno;
  } else {
    look.folder = S_ISDIR(info.st_mode);
    look.regular = S_ISREG(info.st_mode);
    look.size = info.st_size;
  }
  if (look.regular) {
    ssize_t got = ::pread(fd, look.head, sizeof look.head, 0);
    // A file of 3 bytes gives 3; a failed read gives 0 and leaves error at 0.
    look.headSize = got > 0 ? static_cast<size_t>(got) : 0;
  }
  ::close(fd);
  return look;
}

}  // namespace vexa
