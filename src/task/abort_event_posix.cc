#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/diagnostics.h"
#include "task/abort_event.h"
#include "task/system_error.h"

namespace vexa {

AbortEvent::AbortEvent() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd < 0) logPrintf("No abort event (%s)", systemErrorText("eventfd", errno).c_str());
}

AbortEvent::~AbortEvent() {
  if (fd >= 0) ::close(fd);
}

void AbortEvent::raise() {
  uint64_t one = 1;
  if (fd >= 0 && ::write(fd, &one, sizeof one) < 0) {
    // Only a counter at its maximum refuses, and that one is readable anyway.
  }
}

void AbortEvent::clear() {
  uint64_t count;
  if (fd >= 0 && ::read(fd, &count, sizeof count) < 0) {
    // EAGAIN: it was not raised.
  }
}

}  // namespace vexa
