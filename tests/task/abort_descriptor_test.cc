// The runner and its callback's abort descriptor: a raised AbortEvent makes
// the runner ask the callback at once, and one that stays raised while the
// callback says no is ignored for the rest of the run rather than spun on.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "base/diagnostics.h"
#include "support/temp_dir.h"
#include "task/abort_event.h"
#include "task/run_task.h"
#include "task/tool_lookup.h"

namespace vexa {
namespace {

using test::TempDir;

// Stops when `stop` is set; its abort descriptor is `event`'s. Counts how
// often the runner asks.
class EventCallback : public VXTaskCallback {
 public:
  void processOutput(VXRunTask*, const std::string& text) override {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(mutex);
      output += text;
      if (output.find("ready") != std::string::npos) std::swap(hook, onReady);
    }
    if (hook) hook();
  }
  bool shouldAbort(VXRunTask*) override {
    ++asked;
    return stop;
  }
  int abortDescriptor() override { return event.descriptor(); }

  AbortEvent event;
  std::atomic<bool> stop{false};
  std::atomic<int> asked{0};
  std::function<void()> onReady;  // once, when the tool has said "ready"

 private:
  std::mutex mutex;
  std::string output;  // GUARDED_BY(mutex)
};

class AbortDescriptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setToolDirectories({dir.path()});
    setLogSink(discardingSink());
  }
  void TearDown() override {
    setToolDirectories({});
    setLogSink(nullptr);
  }
  TempDir dir;
};

TEST_F(AbortDescriptorTest, ARaisedEventStopsTheToolFromAnotherThread) {
  test::writeScript(dir.file("long"), "echo ready\nexec sleep 60\n");
  EventCallback callback;
  std::thread canceller;
  callback.onReady = [&] {
    canceller = std::thread([&] {
      callback.stop = true;
      callback.event.raise();
    });
  };
  auto task = VXRunTask::createTask("long", 0);
  EXPECT_EQ(task->runWithCallback({}, &callback), 128 + 15);
  canceller.join();
  EXPECT_GE(callback.asked, 2) << "asked again once the event was raised";
}

TEST_F(AbortDescriptorTest, AnEventRaisedWhileTheCallbackSaysNoIsNotSpunOn) {
  // Runs about a second; a runner that kept waking on the descriptor would
  // ask thousands of times meanwhile, one that ignores it about five times.
  test::writeScript(dir.file("short"), "sleep 1\necho done\n");
  EventCallback callback;
  callback.event.raise();
  auto task = VXRunTask::createTask("short", 0);
  EXPECT_EQ(task->runWithCallback({}, &callback), 0);
  EXPECT_LT(callback.asked, 50);
}

TEST(AbortEventTest, IsReadableFromRaiseUntilClear) {
  AbortEvent event;
  ASSERT_GE(event.descriptor(), 0);
  auto readable = [&] {
    pollfd p{event.descriptor(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  };
  EXPECT_FALSE(readable());
  event.raise();
  event.raise();
  EXPECT_TRUE(readable());
  EXPECT_TRUE(readable()) << "polling does not consume it";
  event.clear();
  EXPECT_FALSE(readable()) << "one clear ends any number of raises";
  event.clear();
  EXPECT_FALSE(readable());
}

}  // namespace
}  // namespace vexa
