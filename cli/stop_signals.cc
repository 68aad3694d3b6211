/*
 * Keeps the stop request in atomics that the signal handler writes and the commands read.
 */
#include "cli/stop_signals.h"

#include <signal.h>

#include <atomic>

#include "hosts/worker/wakeup.h"

namespace vexa::cli {
namespace {

std::atomic<bool> gStop{false};
std::atomic<int> gSignal{SIGINT};
std::atomic<hosts::Wakeup*> gWakeup{nullptr};

void onStop(int signal) {
  gSignal = signal;
  gStop = true;
  // Notified last, so that whoever wakes already finds the request and its signal set.
  if (hosts::Wakeup* wakeup = gWakeup.load()) wakeup->notify();
}

}  // namespace

void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStop;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool stopRequested() { return gStop; }

// Before any signal this gives 130, as gSignal starts as SIGINT.
int stoppedStatus() { return 128 + gSignal; }

void wakeOnStop(hosts::Wakeup* wakeup) { gWakeup = wakeup; }

}  // namespace vexa::cli
