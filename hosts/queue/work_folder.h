// The work folder of a job split into pieces (a film in chunks): where its
// pieces' files wait for the join, hidden beside the output so that every
// worker that can write the output reaches it; and its removal when the
// job ends or is cancelled.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

// The work folder of job `id` whose output is `finalOutput`:
// "." + the output's stem + ".vexa-chunks-" + id, beside the output.
std::string chunkWorkFolder(const std::string& finalOutput, int64_t id);

// Removes `folder` and the files in it, when its name is one
// chunkWorkFolder makes; any other folder is left alone, whatever a queue
// record names.
void removeChunkWorkFolder(const std::string& folder);

// Removes job `id` from `queue` (with the rest of its split job), then the
// split job's work folder if this machine sees it where the queue names it:
// a cancel. Workers still converting it or a piece find their leases
// refused and drop what they wrote. The job as it was (a running one names
// its worker); none when there was no such job.
std::optional<JobRecord> removeJobAndWorkFolder(JobQueue& queue, int64_t id);

}  // namespace vexa::hosts
