// The workers part of `vexa queue status`: one line per worker that
// reported, in the order given.
#pragma once

#include <string>
#include <vector>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

// "nas (pid 41): 2 running, 50 %, last seen 3 s ago" per worker, by name;
// a worker that stopped says so; one not heard of for `quiet` milliseconds
// says "not answering". `now` is on the store's clock (lastSeen's).
std::vector<std::string> workerLines(const std::vector<WorkerReport>& workers, EpochMillis now,
                                     EpochMillis quiet = 30000);

}  // namespace vexa::hosts
