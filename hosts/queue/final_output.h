// The last step of a job on a worker: the converted file takes its final
// name only if this worker still holds the job, then the job is done.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

enum class FinalOutcome {
  Kept,  // renamed to its final name; the job is done
  Lost,  // another worker holds the job now: the partial file was removed
  // The queue could not be reached before `stop` was set: the partial file
  // is kept (or, after the rename, the job is not yet reported done; it is
  // redone after its lease).
  Stopped,
  // A file appeared under the final name while converting and may not be
  // replaced: it is kept, the partial file removed, the job still held.
  Exists,
};

// The note an attempt leaves while its output takes the final name
// (job_files.h): the job's record and where the note goes.
struct KeptNote {
  const JobRecord& job;
  std::string path;
};

// Claims the final name in the queue (JobQueue::claimOutput), renames
// `partial` to `finalOutput`, then finishes the job. While the queue cannot
// be reached (QueueError) it tries again with a growing pause until `stop`
// is set, so a result converted while the server was away is reported when
// it returns. Without `replaceExisting` the rename never replaces a file
// (Exists). With a `note`, the note is written before the rename and the
// job's notes removed once it is done, so that an attempt killed in between
// is known for done (keptByJob); a whole output of the job that another
// attempt put in place is then finished with, this one's partial removed.
// Throws std::system_error when the rename itself fails.
FinalOutcome keepFinalOutput(JobQueue& queue, int64_t id, const std::string& worker,
                             int64_t leaseMillis, const std::string& partial,
                             const std::string& finalOutput, bool replaceExisting,
                             const std::atomic<bool>& stop, const KeptNote* note = nullptr);

}  // namespace vexa::hosts
