// The seal on a piece's plan. A plan names the encoder's arguments, and a
// queue record is no more trusted than a command line of `queue add`
// (job_check.h): whoever can write to the queue could put any arguments
// there. So the worker that splits a film seals each piece's plan with a
// key the queue never holds, a secret of this user on this machine, over
// the plan and the record's fields it belongs with. A worker that finds
// the seal good runs the plan as recorded; any other (a machine with
// another key, a record changed since) plans the film again and runs the
// piece only when the record holds that same plan.
#pragma once

#include <optional>
#include <string>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

class PlanSeal {
 public:
  // The key in `keyFile`, made there (readable by this user only) when
  // there is none; a seal that seals nothing when it can be neither read
  // nor made.
  static PlanSeal open(const std::string& keyFile);
  // This user's key file: in the state folder.
  static std::string defaultKeyFile();

  // `plan` for the record `piece` (its parent, piece, work folder and the
  // fields it shares with its parent set, as the queue will hold them): the
  // text to record as its plan.
  std::string seal(const JobRecord& piece, const std::string& plan) const;

  // The plan recorded in `piece` (as the queue holds it), when the seal on
  // it is this key's and good; none otherwise.
  std::optional<std::string> opened(const JobRecord& piece) const;

  // The plan in a record's text, sealed or not; the text itself when it
  // has no seal.
  static std::string planOf(const std::string& recorded);

 private:
  std::string key;  // empty: seals nothing
};

}  // namespace vexa::hosts
