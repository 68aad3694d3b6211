#include "facade/throttle.h"

#include <chrono>
#include <thread>

namespace vexa {
namespace {

// Built when the library is loaded, in this order; never destroyed before
// exit, so detached threads may still use them while the process ends.
Throttle gReadThrottle(1);
Throttle gMatchThrottle(3);
Throttle gThumbThrottle(1);

}  // namespace

Throttle::Throttle(int limit) : nLimit(limit) {}

void Throttle::start() {
  int ticket;
  {
    std::lock_guard<std::mutex> guard(lock);
    ticket = nNextTicket++;
    waiting.push_back(ticket);
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (nRunning < nLimit && waiting.front() == ticket) {
        waiting.pop_front();
        ++nRunning;
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void Throttle::end() {
  std::lock_guard<std::mutex> guard(lock);
  --nRunning;
}

int Throttle::running() {
  std::lock_guard<std::mutex> guard(lock);
  return nRunning;
}

int Throttle::waitingCount() {
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<int>(waiting.size());
}

Throttle& readThrottle() { return gReadThrottle; }
Throttle& matchThrottle() { return gMatchThrottle; }
Throttle& thumbThrottle() { return gThumbThrottle; }

}  // namespace vexa
