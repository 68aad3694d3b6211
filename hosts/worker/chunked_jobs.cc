#include "hosts/worker/chunked_jobs.h"

#include "hosts/queue/work_folder.h"

namespace vexa::hosts {

namespace {
// A worker that reported within this long is counted as working.
constexpr EpochMillis kAliveMillis = 30000;
}  // namespace

ChunkRole chunkRole(const JobRecord& job) {
  if (job.parent != 0) return ChunkRole::Piece;
  return job.workFolder.empty() ? ChunkRole::Whole : ChunkRole::Join;
}

int chunkSlots(JobQueue& queue, const std::string& self, int jobs) {
  int slots = std::max(1, jobs);
  try {
    EpochMillis now = nowMillis();
    for (const WorkerReport& worker : queue.workers()) {
      if (worker.name != self && !worker.stopped && now - worker.lastSeen < kAliveMillis) ++slots;
    }
  } catch (const QueueError&) {
    // Unknown: this worker's own slots.
  }
  return slots;
}

WorkFolderSweep::~WorkFolderSweep() {
  try {
    std::optional<JobRecord> job = queue.job(id);
    if (job && job->state != JobState::Done && job->state != JobState::Failed) return;
  } catch (const QueueError&) {
    return;  // unknown: kept, for the worker that joins the film
  }
  removeChunkWorkFolder(folder);
}

}  // namespace vexa::hosts
