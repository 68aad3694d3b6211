// A queue's jobs as the user added them: a job split into pieces (a film
// in chunks) shown once, with its pieces under it and its progress the sum
// of theirs, weighted by the length each converts.
#pragma once

#include <vector>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

struct JobWithPieces {
  JobRecord job;                  // progress: over the whole film when split
  std::vector<JobRecord> pieces;  // in the order of id; empty unless split
};

// `jobs` (in the order of id) without their pieces, each split job with
// its own. A piece whose parent is not in `jobs` is listed on its own.
std::vector<JobWithPieces> groupPieces(const std::vector<JobRecord>& jobs);

// 0..1 of split job `parent` whose pieces are `pieces`: the pieces' progress
// weighted by their weight, then the join.
double splitProgress(const JobRecord& parent, const std::vector<JobRecord>& pieces);

}  // namespace vexa::hosts
