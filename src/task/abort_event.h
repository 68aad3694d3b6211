// A stop request that poll() can watch: a descriptor that is readable from
// raise() until clear(). The task runner watches it beside the tool's
// output, so a cancel reaches the tool without waiting for the runner's
// next look at its callback.
//
// Thread-safety: all members may be called from any thread.
#pragma once

namespace vexa {

class AbortEvent {
 public:
  AbortEvent();
  ~AbortEvent();
  AbortEvent(const AbortEvent&) = delete;
  AbortEvent& operator=(const AbortEvent&) = delete;

  // Makes descriptor() readable until clear().
  void raise();
  void clear();
  // -1 when none could be made; the runner then relies on its regular looks.
  int descriptor() const { return fd; }

 private:
  int fd;
};

}  // namespace vexa
