// A wake-up call for a thread that waits for events from other threads and
// from signal handlers alike: a self-pipe it polls.
//
// Thread-safety: notify() from any thread or signal handler; wait() from
// one thread at a time.
#pragma once

#include <chrono>

namespace vexa::hosts {

class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // Wakes the waiter, or the next wait() when none waits now.
  // Async-signal-safe.
  void notify();
  // Blocks until notify() or until `timeout` has passed (for ever when it
  // is negative); true when woken. Calls since the last wait() count as one.
  bool wait(std::chrono::milliseconds timeout);
  // For a poll() beside other descriptors: readable from notify() until the
  // next wait(); -1 when the pipe could not be made.
  int descriptor() const { return readFd; }

 private:
  int readFd = -1;
  int writeFd = -1;
};

}  // namespace vexa::hosts
