// What a worker needs of a film converted in chunks through the queue:
// which part of it a job is, how many chunk slots --chunks auto may count
// on, and the removal of the work folder once the film's job has ended.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/chunks/film_plan.h"
#include "hosts/queue/job_queue.h"
#include "hosts/queue/path_map.h"
#include "hosts/worker/plan_seal.h"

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

// The pieces `decision` splits the job `queued` (as the queue holds it)
// into, each with its plan sealed: the film's output is named
// `outputName`, its work folder is `workFolder` as the queue names it.
std::vector<JobRecord> sealedPieces(const JobRecord& queued, const SplitDecision& decision,
                                    const std::string& outputName, const std::string& workFolder,
                                    const PlanSeal& seal, const PathMap& map);

// The plan the piece or the film to join `queued` (as the queue holds it)
// converts by, its paths as this machine sees them, read from the records
// (a film's from its `pieces`) when their seals are good here; none when
// the film must be planned again.
std::optional<FilmPlan> sealedFilm(const JobRecord& queued, const std::vector<JobRecord>& pieces,
                                   const PlanSeal& seal, const PathMap& map);

// Why the piece `queued` may not convert by `film`, the plan its film
// makes here: its record holds another one (changed since the split, or the
// source or the definition changed). None when it holds that plan, or none
// this version reads (recorded before plans were kept, or by another
// version).
std::optional<std::string> recordedPlanDiffers(const JobRecord& queued, const FilmPlan& film,
                                               const PathMap& map);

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
