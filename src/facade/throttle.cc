#include "facade/throttle.h"

#include <chrono>

namespace vexa {
namespace {

// Built when the library is loaded, in this order; never destroyed before
// exit, so detached threads may still use them while the process ends.
Throttle gReadThrottle(1);
Throttle gMatchThrottle(3);
Throttle gThumbThrottle(1);

// A waiter looks again at least this often even when no one wakes it.
constexpr auto kLongestWait = std::chrono::milliseconds(100);

}  // namespace

Throttle::Throttle(int limit) : nLimit(limit) {}

void Throttle::start() {
  std::unique_lock<std::mutex> guard(lock);
  int ticket = nNextTicket++;
  waiting.push_back(ticket);
  while (nRunning >= nLimit || waiting.front() != ticket) turn.wait_for(guard, kLongestWait);
  waiting.pop_front();
  ++nRunning;
  // The caller behind may fit under the limit as well.
  turn.notify_all();
}

void Throttle::end() {
  std::lock_guard<std::mutex> guard(lock);
  --nRunning;
  turn.notify_all();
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
