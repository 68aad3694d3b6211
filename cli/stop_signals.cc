#include "cli/stop_signals.h"

#include <signal.h>

#include <atomic>

#include "hosts/worker/wakeup.h"

namespace vexa::cli {
namespace {

std::atomic<bool> gStop{false};
std::atomic<hosts::Wakeup*> gWakeup{nullptr};

void onStop(int) {
  gStop = true;
  if (hosts::Wakeup* wakeup = gWakeup.load()) wakeup->notify();
}

}  // namespace

void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStop;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool stopRequested() { return gStop; }

void wakeOnStop(hosts::Wakeup* wakeup) { gWakeup = wakeup; }

}  // namespace vexa::cli
