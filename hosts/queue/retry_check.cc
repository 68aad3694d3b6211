/*
 * Weighs the job's record against what is on disk now, and returns a message only when both rule a
 * retry out.
 */
#include "hosts/queue/retry_check.h"

#include <sys/stat.h>

namespace vexa::hosts {

std::optional<std::string> retryWouldOnlyFail(JobQueue& queue, int64_t id) {
  std::optional<JobRecord> job = queue.job(id);
  if (!job || job->state != JobState::Done || job->finalOutput.empty()) return std::nullopt;
  for (const std::string& option : job->options) {
    if (option == "--overwrite" || option == "--skip-existing") return std::nullopt;
  }
  // lstat does not follow a symbolic link, so a link at the output's name counts as present even
  // when its target is gone.
  struct stat info;
  if (::lstat(job->finalOutput.c_str(), &info) != 0) return std::nullopt;
  return "job " + std::to_string(id) + " is done and its output " + job->finalOutput +
         " is still there: a retry would only fail because it exists; remove it first, or add "
         "the job again with --overwrite";
}

}  // namespace vexa::hosts
