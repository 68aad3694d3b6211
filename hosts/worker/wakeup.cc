#include "hosts/worker/wakeup.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace vexa::hosts {

Wakeup::Wakeup() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    readFd = fds[0];
    writeFd = fds[1];
  }
}

Wakeup::~Wakeup() {
  if (readFd >= 0) ::close(readFd);
  if (writeFd >= 0) ::close(writeFd);
}

void Wakeup::notify() {
  if (writeFd < 0) return;
  int saved = errno;  // a signal handler must leave errno as it found it
  char byte = 1;
  // A full pipe already holds a wake-up: EAGAIN loses nothing.
  while (::write(writeFd, &byte, 1) < 0 && errno == EINTR) {
  }
  errno = saved;
}

bool Wakeup::wait(std::chrono::milliseconds timeout) {
  if (readFd < 0) {
    // Without a pipe nothing can wake us: look again at least every 0.1 s.
    auto limit = std::chrono::milliseconds(100);
    std::this_thread::sleep_for(timeout.count() < 0 ? limit : std::min(timeout, limit));
    return false;
  }
  pollfd p{readFd, POLLIN, 0};
  int ready = ::poll(&p, 1, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
  if (ready <= 0) return false;  // timed out, or a signal came (its handler notifies)
  char drain[64];
  while (::read(readFd, drain, sizeof drain) > 0) {
  }
  return true;
}

}  // namespace vexa::hosts
