/*
 * Pins the line of text made for each worker report, with the clock given as a constant so that
 * ages and the "not answering" mark come out the same on every run.
 */
#include "hosts/queue/worker_lines.h"

#include <gtest/gtest.h>

namespace vexa::hosts {
namespace {

TEST(WorkerLines, SayWhatEachWorkerDoesAndWhenItWasLastHeardOf) {
  constexpr EpochMillis now = 1'800'000'000'000;
  std::vector<WorkerReport> workers = {
      {.name = "desk:7:1",
       .host = "desk",
       .pid = 7,
       .running = 2,
       .progress = 0.506,
       .lastSeen = now - 3'400},
      {.name = "nas:41:2", .host = "nas", .pid = 41, .lastSeen = now - 1'000},
      {.name = "old:5:3", .host = "old", .pid = 5, .stopped = true, .lastSeen = now - 600'000},
      {.name = "mute:6:5", .host = "mute", .pid = 6, .lastSeen = now - 45'000},
      {.name = "gone:9:4",
       .host = "gone",
       .pid = 9,
       .running = 1,
       .progress = 0.2,
       .lastSeen = now - 7'300'000},
  };
  // Values are cut, not rounded: 0.506 gives 50 %, 3'400 ms gives 3 s, and 7'300'000 ms gives 2 h.
  // Silence of 45 s counts as not answering, but the stopped worker is not marked so after 10 min.
  std::vector<std::string> expected = {
      "desk (pid 7): 2 running, 50 %, last seen 3 s ago",
      "nas (pid 41): idle, last seen 1 s ago",
      "old (pid 5): stopped, last seen 10 min ago",
      "mute (pid 6): idle, not answering, last seen 45 s ago",
      "gone (pid 9): 1 running, 20 %, not answering, last seen 2 h ago",
  };
  EXPECT_EQ(workerLines(workers, now), expected);
}

}  // namespace
}  // namespace vexa::hosts
