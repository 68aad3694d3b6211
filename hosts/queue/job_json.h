// A job as JSON, under the field names every host shows it with (the
// queue's list and the web server's API alike).
#pragma once

#include <nlohmann/json.hpp>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

nlohmann::ordered_json jobJson(const JobRecord& j);
// {"pending": N, "running": N, "done": N, "failed": N, "waiting": N}
nlohmann::ordered_json countsJson(const StateCounts& c);

}  // namespace vexa::hosts
