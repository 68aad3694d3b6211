// The embedded store of the job queue: one SQLite database file in WAL
// mode, shared by the worker processes of one machine.
#pragma once

#include <memory>
#include <string>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

// Opens or creates the queue database at `path` (its folder is created).
// Throws QueueError when the file cannot be opened, is not a queue
// database, or stays locked by another program longer than
// options.lockWaitMillis.
std::unique_ptr<JobQueue> openSqliteJobQueue(const std::string& path, const QueueOptions& options);

}  // namespace vexa::hosts
