#include "hosts/watch/watched_job.h"

#include <sys/stat.h>

#include <algorithm>

namespace vexa::hosts {
namespace {

// The earlier job's output is still the file it wrote: there, and not
// written to since the job ended (a second of leeway for a server store's
// clock).
bool outputAsLeft(const JobRecord& earlier) {
  if (earlier.state != JobState::Done || earlier.finalOutput.empty()) return false;
  struct stat info;
  if (::lstat(earlier.finalOutput.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  EpochMillis modified =
      static_cast<EpochMillis>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
  return modified <= earlier.endedAt + 1000;
}

void replaceExisting(std::vector<std::string>& options) {
  std::erase(options, "--skip-existing");
  if (std::find(options.begin(), options.end(), "--overwrite") == options.end()) {
    options.push_back("--overwrite");
  }
}

}  // namespace

bool addWatchedFile(JobQueue& queue, JobRecord job) {
  if (std::optional<JobRecord> earlier = queue.newestOfOutput(job)) {
    if (earlier->sourceSize == job.sourceSize && earlier->sourceMtime == job.sourceMtime) {
      return false;
    }
    if (outputAsLeft(*earlier)) replaceExisting(job.options);
    queue.remove(earlier->id);
  }
  return queue.add(job, true).added;
}

}  // namespace vexa::hosts
