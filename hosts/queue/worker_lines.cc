/*
 * Turns worker reports into status text, judging silence by the gap between `now` and each
 * report's last time.
 */
#include "hosts/queue/worker_lines.h"

#include <cmath>

namespace vexa::hosts {
namespace {

// Units change at two of the next one, so 119 s stays in seconds, 120 s reads "2 min ago" and 7200
// s "2 h ago". A time slightly in the future reads as 0 s.
std::string ago(EpochMillis millis) {
  int64_t seconds = std::max<int64_t>(0, millis / 1000);
  if (seconds < 120) return std::to_string(seconds) + " s ago";
  if (seconds < 7200) return std::to_string(seconds / 60) + " min ago";
  return std::to_string(seconds / 3600) + " h ago";
}

}  // namespace

std::vector<std::string> workerLines(const std::vector<WorkerReport>& workers, EpochMillis now,
                                     EpochMillis quiet) {
  std::vector<std::string> lines;
  for (const WorkerReport& worker : workers) {
    std::string line = worker.host + " (pid " + std::to_string(worker.pid) + "): ";
    EpochMillis silent = now - worker.lastSeen;
    if (worker.stopped) {
      line += "stopped";
    } else {
      // Rounded down, so 0.999 shows 99 % and 100 % means finished.
      line += worker.running == 0
                  ? "idle"
                  : std::to_string(worker.running) + " running, " +
                        std::to_string(static_cast<int>(std::floor(worker.progress * 100))) + " %";
      // Strictly longer: with the default, 30000 ms still passes. Stopped workers are expected to
      // be silent.
      if (silent > quiet) line += ", not answering";
    }
    lines.push_back(line + ", last seen " + ago(silent));
  }
  return lines;
}

}  // namespace vexa::hosts
