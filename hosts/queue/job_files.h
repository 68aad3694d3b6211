// The hidden names a worker writes a job's output under before it takes
// its final name, the note that says a final file is the job's own, and
// the removal of what earlier attempts left.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/queue/job_queue.h"

namespace vexa::hosts {

// "." + the final name's stem + ".vexa-job-" + the job's id: hidden (the
// walk and watch pass it by), beside the final file (so the last step is a
// rename), and the job's own.
std::string jobFileBase(const std::string& finalOutput, int64_t id);

// jobFileBase + "~" + a tag of this attempt (its number and the worker):
// two attempts of one job, a stale lease holder's and the current one's,
// never write or rename one another's files.
std::string attemptFileBase(const std::string& finalOutput, const JobRecord& job,
                            const std::string& worker);

// True when `name` is `base` itself or `base` followed by an extension or
// an attempt's tag: a file of that job. Another job whose id starts with
// the same digits (job 1 and job 12) is not.
bool isJobFile(const std::string& name, const std::string& base);

// Removes the files of `folder` that isJobFile names.
void removeJobFiles(const std::string& folder, const std::string& base);

// The note an attempt writes beside the final file (its attempt base +
// ".kept") just before its output takes the final name, removed once the
// queue has the job done: a worker killed in between leaves it, and the
// next attempt finds the output whole and the job's own (keptByJob)
// instead of failing "exists".
std::string keptNotePath(const std::string& finalOutput, const std::string& attemptBase);
// Writes the note at `notePath` for `job`'s output, the file now at
// `partial` (a rename keeps its identity). False when it cannot be written.
bool writeKeptNote(const std::string& notePath, const std::string& partial, const JobRecord& job);
// True when the file at `finalOutput` is the one a note of `job` names,
// converted from the same source (its size and modification time as added).
bool keptByJob(const std::string& finalOutput, const JobRecord& job);
// Removes every note of job `id` beside `finalOutput`.
void removeKeptNotes(const std::string& finalOutput, int64_t id);

}  // namespace vexa::hosts
