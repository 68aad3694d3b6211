// A job as JSON, under the field names every host shows it with (the
// queue's list and the web server's API alike).
#pragma once

#include <nlohmann/json.hpp>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

nlohmann::ordered_json jobJson(const JobRecord& job);

}  // namespace vexa::hosts
