// Whether a retry asked of a job can do anything but fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

// Why a retry of job `id` could only fail: it is done, and its output is
// still there for a job that may not replace it. None otherwise.
std::optional<std::string> retryWouldOnlyFail(JobQueue& queue, int64_t id);

}  // namespace vexa::hosts
