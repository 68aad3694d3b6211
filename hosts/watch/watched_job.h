// How a file the watch found complete becomes a job.
#pragma once

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

// Adds `job` (its source's size and modification time set) unless the
// queue knows the file as it is: a file taken before and unchanged is not
// converted again. A file that changed since it was taken replaces its
// earlier job: that job is removed (a worker still converting it stops and
// drops its file), and the new job replaces the output the earlier one
// wrote, if that file is still as the earlier job left it. True when a job
// was added.
bool addWatchedFile(JobQueue& queue, JobRecord job);

}  // namespace vexa::hosts
