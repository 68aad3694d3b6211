// The host's stop for the inspection tools of a read (and the thumbnail
// tool of a facade): a tool on a hung network share must not hold a read,
// and with it every other read of the process, until it answers.
//
// Thread-safety: cancel() may be called from any thread while a run on
// another thread watches cancelled().
#pragma once

#include <atomic>

namespace vexa {

class InspectionControl {
 public:
  // Stops the current and every later run until reset().
  void cancel() { cancelled_ = true; }
  void reset() { cancelled_ = false; }
  bool cancelled() const { return cancelled_; }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace vexa
