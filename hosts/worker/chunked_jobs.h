// What a worker needs of a film converted in chunks through the queue:
// which part of it a job is, how many chunk slots --chunks auto may count
// on, and the removal of the work folder once the film's job has ended.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

enum class ChunkRole {
  Whole,  // a job of its own: converted whole, or split when its plan says so
  Piece,  // one piece of a split job: a chunk's video, or the rest
  Join,   // a split job whose pieces have ended: joined into the output
};
ChunkRole chunkRole(const JobRecord& job);

// The chunks of one film that could encode at once: this worker's `jobs`
// slots and one for each other worker that reported within the last half
// minute.
int chunkSlots(JobQueue& queue, const std::string& self, int jobs);

// On destruction, removes `folder`, the work folder of job `id`, when that
// job is gone (cancelled) or has ended (done, or failed for good); kept
// while the job may still be joined.
class WorkFolderSweep {
 public:
  WorkFolderSweep(JobQueue& queue, int64_t id, std::string folder)
      : queue(queue), id(id), folder(std::move(folder)) {}
  ~WorkFolderSweep();
  WorkFolderSweep(const WorkFolderSweep&) = delete;
  WorkFolderSweep& operator=(const WorkFolderSweep&) = delete;

 private:
  JobQueue& queue;
  int64_t id;
  std::string folder;
};

}  // namespace vexa::hosts
