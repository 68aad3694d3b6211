/*
 * Turns a flat job list into top-level entries with their pieces attached, sorted by id, in passes
 * that place parents before pieces, so that a piece may come before its parent in the input, and
 * then overwrite a split job's stored progress with the one computed from its pieces.
 */
#include "hosts/queue/split_jobs.h"

#include <algorithm>
#include <map>

namespace vexa::hosts {
namespace {

// Of a split job's progress, the share its join takes.
constexpr double kJoinShare = 0.02;

}  // namespace

std::vector<JobWithPieces> groupPieces(const std::vector<JobRecord>& jobs) {
  std::vector<JobWithPieces> grouped;
  std::map<int64_t, size_t> at;  // job id -> index in grouped
  for (const JobRecord& job : jobs) {
    if (job.parent == 0) {
      at[job.id] = grouped.size();
      grouped.push_back({job, {}});
    }
  }
  for (const JobRecord& job : jobs) {
    if (job.parent == 0) continue;
    auto parent = at.find(job.parent);
    if (parent == at.end()) {
      grouped.push_back({job, {}});
    } else {
      grouped[parent->second].pieces.push_back(job);
    }
  }
  for (JobWithPieces& entry : grouped) {
    if (!entry.pieces.empty()) entry.job.progress = splitProgress(entry.job, entry.pieces);
  }
  std::stable_sort(
      grouped.begin(), grouped.end(),
      [](const JobWithPieces& a, const JobWithPieces& b) { return a.job.id < b.job.id; });
  return grouped;
}

double splitProgress(const JobRecord& parent, const std::vector<JobRecord>& pieces) {
  if (parent.state == JobState::Done) return 1.0;
  double weight = 0.0, done = 0.0;
  for (const JobRecord& piece : pieces) {
    // A piece without a positive weight counts as 1.0, so `weight` is zero only when there are no
    // pieces.
    double share = piece.weight > 0 ? piece.weight : 1.0;
    weight += share;
    done += share * (piece.state == JobState::Done ? 1.0 : std::clamp(piece.progress, 0.0, 1.0));
  }
  double encoded = weight > 0 ? done / weight : 0.0;
  double join = parent.state == JobState::Running ? std::clamp(parent.progress, 0.0, 1.0) : 0.0;
  // Weights 3 and 1, the first done, the second at 0.5: 3.5 / 4 = 0.875, times 0.98 gives 0.8575
  // until the parent runs.
  return (1.0 - kJoinShare) * encoded + kJoinShare * join;
}

}  // namespace vexa::hosts
