// The hidden names a worker writes a job's output under before it takes
// its final name, and the removal of what an earlier attempt left there.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::hosts {

// "." + the final name's stem + ".vexa-job-" + the job's id: hidden (the
// walk and watch pass it by), beside the final file (so the last step is a
// rename), and the job's own.
std::string jobFileBase(const std::string& finalOutput, int64_t id);

// True when `name` is `base` itself or `base` followed by an extension: a
// file of that job. Another job whose id starts with the same digits
// (job 1 and job 12) is not.
bool isJobFile(const std::string& name, const std::string& base);

// Removes the files of `folder` that isJobFile names.
void removeJobFiles(const std::string& folder, const std::string& base);

}  // namespace vexa::hosts
