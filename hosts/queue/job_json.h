// A job as JSON, under the field names every host shows it with (the
// queue's list and the web server's API alike).
#pragma once

#include <nlohmann/json.hpp>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

nlohmann::ordered_json jobJson(const JobRecord& j);
// A job split into pieces (a film in chunks; parent 0 with a work folder).
inline bool isSplit(const JobRecord& j) { return j.parent == 0 && !j.workFolder.empty(); }
// A split job with its pieces, as `queue list --json` shows it: its
// progress over the whole film, and its pieces under "children".
nlohmann::ordered_json splitJobJson(const JobRecord& j, const std::vector<JobRecord>& pieces);
// {"pending": N, "running": N, "done": N, "failed": N, "waiting": N}
nlohmann::ordered_json countsJson(const StateCounts& c);

}  // namespace vexa::hosts
