// A delegate that records every call (which, the error, the facade's status
// at that moment, the thread) and can hold calls open until released, for
// tests of the facade's protocol and admission.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vexa/converter_interface.h"

namespace vexa::test {

struct DelegateCall {
  std::string name;    // "read", "match", "conversion", "thumbnail", "extra"
  std::string domain;  // "" for no error
  std::optional<std::string> reason;
  int status = -1;
  int index = -1;
  std::thread::id thread;
  double progress = -1;
  const ConverterInterface* facade = nullptr;
  int code = 0;  // the error's code; 0 for no error
};

class RecordingDelegate : public ConverterDelegate {
 public:
  void finishedReadWithError(ConverterInterface& c, const ConverterError* e) override {
    record("read", c, e);
  }
  void finishedMatchWithError(ConverterInterface& c, const ConverterError* e) override {
    record("match", c, e);
  }
  void finishedConversionWithError(ConverterInterface& c, const ConverterError* e) override {
    record("conversion", c, e);
  }
  void finishedThumbnailWithError(ConverterInterface& c, const ConverterError* e) override {
    record("thumbnail", c, e);
  }
  void finishedReadExtraFile(ConverterInterface& c, int index, const ConverterError* e) override {
    record("extra", c, e, index);
  }

  // Calls block inside the delegate until release() while holding.
  void hold() {
    std::lock_guard<std::mutex> guard(mutex);
    holding = true;
  }
  void release() {
    std::lock_guard<std::mutex> guard(mutex);
    holding = false;
    changed.notify_all();
  }
  // Waits (generously) until `n` calls have arrived; false on timeout.
  bool waitForCalls(size_t n, std::chrono::seconds timeout = std::chrono::seconds(120)) {
    std::unique_lock<std::mutex> guard(mutex);
    return changed.wait_for(guard, timeout, [&] { return calls.size() >= n; });
  }
  // Waits until `n` calls have entered the delegate (held or not).
  bool waitForEntered(size_t n, std::chrono::seconds timeout = std::chrono::seconds(120)) {
    std::unique_lock<std::mutex> guard(mutex);
    return changed.wait_for(guard, timeout, [&] { return entered >= n; });
  }
  std::vector<DelegateCall> snapshot() {
    std::lock_guard<std::mutex> guard(mutex);
    return calls;
  }
  size_t enteredCount() {
    std::lock_guard<std::mutex> guard(mutex);
    return entered;
  }

 private:
  void record(const char* name, ConverterInterface& c, const ConverterError* e, int index = -1) {
    DelegateCall call{name,
                      e ? e->domain : "",
                      e ? e->reason : std::nullopt,
                      c.getStatus(),
                      index,
                      std::this_thread::get_id(),
                      c.getProgress(),
                      &c};
    call.code = e ? e->code : 0;
    std::unique_lock<std::mutex> guard(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(guard, [&] { return !holding; });
    calls.push_back(call);
    changed.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  size_t entered = 0;
  std::vector<DelegateCall> calls;
};

// Waits until `condition` holds, polling; false after a generous timeout.
template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds timeout = std::chrono::seconds(120)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace vexa::test
