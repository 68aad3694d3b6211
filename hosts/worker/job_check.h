// What a worker checks in a job's record before it reads or writes a file
// for it. Whoever can write to the queue's server writes the records, so a
// record gets no more than a command line of `queue add` would: output
// names are plain file names, paths are absolute, and with allowed roots
// every file the job reads or writes lies under one of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

// True when `path` (absolute) lies under one of `roots`, its links
// resolved as far as it exists, so a link cannot lead out; true for every
// path when `roots` is empty (no roots were given).
bool underRoots(const std::string& path, const std::vector<std::string>& roots);

// Why the record `job` (its paths as this machine sees them) and the files
// its options read (`readFiles`, the --add files) may not run here; none
// when they may.
std::optional<std::string> refusedJob(const JobRecord& job,
                                      const std::vector<std::string>& readFiles,
                                      const std::vector<std::string>& roots);

}  // namespace vexa::hosts
