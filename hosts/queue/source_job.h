// A queued job for one media file, as `queue add` and `watch` make it.
#pragma once

#include <optional>
#include <string>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

// The job converting the file `path` as `model` says (destination,
// options, output name): its source and `outputFolder` made absolute ("":
// the source's own folder), with the size and modification time a worker
// compares before converting. None, with `problem` set, when `path` is not
// a regular file.
std::optional<JobRecord> sourceJob(const JobRecord& model, const std::string& path,
                                   const std::string& outputFolder, std::string& problem);

}  // namespace vexa::hosts
