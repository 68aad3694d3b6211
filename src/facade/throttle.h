// First-come, first-served admission limiter: at most `limit` callers are
// admitted at once, in the order they asked. Waiting callers sleep until woken
// for a turn: the one leaving hands it on at once, and a waiter looks again
// after 0.1 second at the latest.
//
// Thread-safety: all members may be called from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace vexa {

class Throttle {
 public:
  explicit Throttle(int limit);
  Throttle(const Throttle&) = delete;
  Throttle& operator=(const Throttle&) = delete;

  // Blocks until the caller is admitted.
  void start();
  // The same, but leaves the queue and returns false as soon as `giveUp`
  // answers true (asked at least every 0.1 second while waiting).
  bool start(const std::function<bool()>& giveUp);
  // Ends one admission. REQUIRES: called once per admitted start().
  void end();

  // For tests: callers admitted now, and callers waiting.
  int running();
  int waitingCount();

 private:
  const int nLimit;
  std::mutex lock;
  // State below is protected by lock.
  int nRunning = 0;
  int nNextTicket = 0;
  std::deque<int> waiting;
  std::condition_variable turn;  // an admission ended or the queue moved
};

// The process-wide throttles: reads and extra reads (1), matches (3),
// thumbnails made by the job (1).
Throttle& readThrottle();
Throttle& matchThrottle();
Throttle& thumbThrottle();

}  // namespace vexa
