// Where a queue worker tells how its jobs go: a terminal, a log, a web
// page. Called from one thread of the worker at a time, in order.
#pragma once

#include <string>
#include <vector>

#include "hosts/batch/file_outcome.h"

namespace vexa::hosts {

class JobProgress {
 public:
  virtual ~JobProgress() = default;
  // A job's conversion started, writing `output`.
  virtual void started(const std::string& source, const std::string& output) = 0;
  // A job ended; an outcome with no source is a problem of the queue itself
  // (its reason says what).
  virtual void ended(const FileOutcome& outcome) = 0;
  // On every tick, with the jobs converting now.
  virtual void update(const std::vector<RunningFile>& running, const BatchTally& tally) = 0;
  // On every tick of a worker that follows the queue: true while every slot
  // waits for a job (none pending it may take), false once one has work.
  virtual void idle(bool waiting) {}
  // The worker is done; nothing is reported after this.
  virtual void finish() = 0;
};

}  // namespace vexa::hosts
