// The job queue on a Redis server, for workers on several machines: jobs
// are entries of one stream read through one consumer group (each worker a
// consumer), each job's record is a hash, and every change a lease guards
// runs as one Lua script on the server (redis_queue_scripts.h).
#pragma once

#include <memory>
#include <string>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

// Opens the queue on the server `url` names (redis://[user:password@]HOST
// [:PORT][/DB] or redis+unix://[user:password@]/SOCKET[?db=N]). Connects on
// first use. A lost connection is made again with a growing pause for up to
// options.lockWaitMillis before an operation throws QueueError; the
// password never appears in a message.
std::unique_ptr<JobQueue> openRedisJobQueue(const std::string& url, const QueueOptions& options);

}  // namespace vexa::hosts
