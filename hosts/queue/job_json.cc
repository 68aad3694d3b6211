/*
 * Turns queue records into JSON objects whose keys keep the order written here. A split job starts
 * from the same object as a plain one, then has its progress replaced and its pieces added.
 */
#include "hosts/queue/job_json.h"

#include "hosts/queue/split_jobs.h"

namespace vexa::hosts {

nlohmann::ordered_json jobJson(const JobRecord& j) {
  // Each inner pair becomes one key and value. The record's plan is the one field left out, so a
  // reader of this JSON cannot see it.
  return {{"id", j.id},
          {"source", j.source},
          {"destination", j.destination},
          {"output_folder", j.outputFolder},
          {"output_name", j.outputName},
          {"options", j.options},
          {"state", jobStateName(j.state)},
          {"attempts", j.attempts},
          {"reason", j.lastReason},
          {"progress", j.progress},
          {"fps", j.pace.framesPerSecond},
          {"speed", j.pace.speed},
          {"worker", j.leaseHolder},
          {"lease_expiry", j.leaseExpiry},
          {"output", j.finalOutput},
          {"definition_hash", j.definitionHash},
          {"source_size", j.sourceSize},
          {"source_mtime", j.sourceMtime},
          {"added_at", j.addedAt},
          {"ended_at", j.endedAt},
          {"parent", j.parent},
          {"piece", j.piece},
          {"weight", j.weight},
          {"work_folder", j.workFolder}};
}

nlohmann::ordered_json splitJobJson(const JobRecord& j, const std::vector<JobRecord>& pieces) {
  nlohmann::ordered_json out = jobJson(j);
  // The key already exists, so assigning replaces the parent's own stored progress and leaves its
  // place in the order unchanged.
  out["progress"] = splitProgress(j, pieces);
  nlohmann::ordered_json children = nlohmann::ordered_json::array();
  // Pieces keep the order the caller passed, and each carries its own progress.
  for (const JobRecord& piece : pieces) children.push_back(jobJson(piece));
  out["children"] = children;
  return out;
}

nlohmann::ordered_json countsJson(const StateCounts& c) {
  return {{"pending", c.pending},
          {"running", c.running},
          {"done", c.done},
          {"failed", c.failed},
          {"waiting", c.waiting}};
}

}  // namespace vexa::hosts
