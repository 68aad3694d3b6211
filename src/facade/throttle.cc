#include "facade/throttle.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace vexa {
namespace {

// A waiter looks again at least this often even when no one wakes it.
constexpr auto kLongestWait = std::chrono::milliseconds(100);

enum class Use { kRead, kMatch, kThumbnail };

// One per use, built on first use and never destroyed: a detached thread
// may still end an admission while the process exits.
template <Use, int Limit>
Throttle& processWide() {
  alignas(Throttle) static unsigned char storage[sizeof(Throttle)];
  static Throttle* throttle = new (storage) Throttle(Limit);
  return *throttle;
}

}  // namespace

Throttle::Throttle(int limit) : nLimit(limit) {}

void Throttle::start() {
  start([] { return false; });
}

bool Throttle::start(const std::function<bool()>& giveUp) {
  std::unique_lock<std::mutex> guard(lock);
  int ticket = nNextTicket++;
  waiting.push_back(ticket);
  while (nRunning >= nLimit || waiting.front() != ticket) {
    if (giveUp()) {
      waiting.erase(std::find(waiting.begin(), waiting.end(), ticket));
      turn.notify_all();  // the one behind may be first now
      return false;
    }
    turn.wait_for(guard, kLongestWait);
  }
  waiting.pop_front();
  ++nRunning;
  // The caller behind may fit under the limit as well.
  turn.notify_all();
  return true;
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

Throttle& readThrottle() { return processWide<Use::kRead, 1>(); }
Throttle& matchThrottle() { return processWide<Use::kMatch, 3>(); }
Throttle& thumbThrottle() { return processWide<Use::kThumbnail, 1>(); }

}  // namespace vexa
