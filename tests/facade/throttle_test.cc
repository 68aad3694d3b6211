// The process-wide throttles under a crowd: each admits its limit at once,
// then one caller per ending admission, strictly in the order they asked.
#include "facade/throttle.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "recording_delegate.h"

namespace vexa::test {
namespace {

constexpr int kCallers = 20;
constexpr auto kGenerous = std::chrono::seconds(60);

// Callers that record when they are admitted and leave when told to.
struct Crowd {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> admitted;  // caller numbers, in admission order
  std::vector<bool> mayLeave = std::vector<bool>(kCallers, false);

  void call(Throttle& throttle, int number) {
    throttle.start();
    std::unique_lock<std::mutex> guard(mutex);
    admitted.push_back(number);
    changed.notify_all();
    changed.wait(guard, [&] { return mayLeave[number]; });
    guard.unlock();
    throttle.end();
  }
  bool waitForAdmitted(size_t count) {
    std::unique_lock<std::mutex> guard(mutex);
    return changed.wait_for(guard, kGenerous, [&] { return admitted.size() >= count; });
  }
  std::vector<int> snapshot() {
    std::lock_guard<std::mutex> guard(mutex);
    return admitted;
  }
  void letLeave(int number) {
    std::lock_guard<std::mutex> guard(mutex);
    mayLeave[number] = true;
    changed.notify_all();
  }
};

TEST(ThrottleTest, AdmitsItsLimitAtOnceThenOneCallerPerLeaverInArrivalOrder) {
  struct Case {
    const char* name;
    Throttle& throttle;
    int limit;
  } cases[] = {{"read", readThrottle(), 1},
               {"match", matchThrottle(), 3},
               {"thumbnail", thumbThrottle(), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Crowd crowd;
    std::vector<std::thread> callers;
    // The first `limit` callers are in without waiting; every later one
    // queues behind them, each joining once the one before it is queued.
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] { crowd.call(c.throttle, i); });
      if (i < c.limit) {
        ASSERT_TRUE(crowd.waitForAdmitted(i + 1));
      } else {
        int queued = i - c.limit + 1;
        ASSERT_TRUE(eventually([&] { return c.throttle.waitingCount() == queued; }));
      }
    }
    EXPECT_EQ(c.throttle.running(), c.limit);
    for (const Case& other : cases) {
      if (other.name != c.name) {
        EXPECT_EQ(other.throttle.running(), 0) << "each has its own";
      }
    }
    // Each caller that leaves lets exactly the next one in.
    for (int leaving = 0; leaving < kCallers; ++leaving) {
      crowd.letLeave(leaving);
      size_t expected = std::min(kCallers, leaving + 1 + c.limit);
      ASSERT_TRUE(crowd.waitForAdmitted(expected));
      ASSERT_TRUE(eventually(
          [&] { return c.throttle.running() == static_cast<int>(expected) - leaving - 1; }));
      EXPECT_EQ(crowd.snapshot().size(), expected) << "one in per one out";
    }
    for (std::thread& t : callers) t.join();
    std::vector<int> inOrder;
    for (int i = 0; i < kCallers; ++i) inOrder.push_back(i);
    EXPECT_EQ(crowd.snapshot(), inOrder);
    EXPECT_EQ(c.throttle.running(), 0);
    EXPECT_EQ(c.throttle.waitingCount(), 0);
  }
}

}  // namespace
}  // namespace vexa::test
