#include "conversion/working_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vexa {

namespace {

// The file name extension of a picture type, "" for one we do not attach.
std::string pictureExtension(const std::string& mime) {
  if (mime == "image/jpeg") return "jpg";
  if (mime == "image/png") return "png";
  return "";
}

void openAndClose(const std::string& path, int flags) {
  // O_NONBLOCK: a write-only open fails (ENXIO) instead of waiting when no
  // reader is there; a read-only open always succeeds at once.
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

}  // namespace

std::string makeNamedPipe(const std::string& path) {
  ::unlink(path.c_str());
  // Owner-only: the pipe carries the user's decoded audio.
  if (::mkfifo(path.c_str(), 0600) != 0) return std::strerror(errno);
  return std::string();
}

void releaseBlockedWriter(const std::string& pipePath) { openAndClose(pipePath, O_RDONLY); }

void releaseBlockedReader(const std::string& pipePath) { openAndClose(pipePath, O_WRONLY); }

std::string coverWorkingName(const std::string& mime) {
  std::string extension = pictureExtension(mime);
  return extension.empty() ? "" : "VexaWorkingFile." + extension;
}

std::string coverAttachmentName(const std::string& mime) {
  std::string extension = pictureExtension(mime);
  return extension.empty() ? "" : "cover." + extension;
}

}  // namespace vexa
