#include "conversion/working_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/diagnostics.h"

namespace vexa {

namespace {

std::atomic<int> coreAudioCounter{1};
std::atomic<int> ttaencCounter{1};
std::atomic<int> intermediateCounter{1};

std::atomic<int>& counterFor(WorkingFileUse use) {
  switch (use) {
    case WorkingFileUse::kCoreAudio:
      return coreAudioCounter;
    case WorkingFileUse::kTtaenc:
      return ttaencCounter;
    case WorkingFileUse::kIntermediate:
      break;
  }
  return intermediateCounter;
}

void openAndClose(const std::string& path, int flags) {
  // O_NONBLOCK: a write-only open fails (ENXIO) instead of waiting when no
  // reader is there; a read-only open always succeeds at once.
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

}  // namespace

std::string nextWorkingFileName(WorkingFileUse use, const std::string& directory) {
  int number = counterFor(use).fetch_add(1);
  const char* format = use == WorkingFileUse::kIntermediate ? "/%s/VexaWorkingFile%i-%li.mov"
                                                            : "/%s/VexaWorkingFile%i-%li.wav";
  return formatString(format, directory.c_str(), number, static_cast<long>(std::time(nullptr)));
}

std::string makeNamedPipe(const std::string& path) {
  removeWorkingFile(path);
  // Owner-only: the pipe carries the user's decoded audio.
  if (::mkfifo(path.c_str(), 0600) != 0) return std::strerror(errno);
  return std::string();
}

void removeWorkingFile(const std::string& path) { ::unlink(path.c_str()); }

void releaseBlockedWriter(const std::string& pipePath) { openAndClose(pipePath, O_RDONLY); }

void releaseBlockedReader(const std::string& pipePath) { openAndClose(pipePath, O_WRONLY); }

}  // namespace vexa
