// The parts of the queue interface every store shares.
#include "hosts/queue/job_queue.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>

#include "hosts/queue/queue_environment.h"
#include "hosts/state_folder.h"

namespace vexa::hosts {

namespace {
// Indexed by the numeric value of JobState, so the order must match the enum's; a new state needs
// its name here and a larger bound in jobStateFromName.
constexpr const char* kStateNames[] = {"pending", "running", "done", "failed", "waiting"};
}  // namespace

const char* jobStateName(JobState state) { return kStateNames[static_cast<int>(state)]; }

std::optional<JobState> jobStateFromName(const std::string& name) {
  for (int i = 0; i < 5; ++i) {
    if (name == kStateNames[i]) return static_cast<JobState>(i);
  }
  return std::nullopt;
}

JobPage JobQueue::page(const JobSlice& slice) {
  JobPage page;
  for (JobRecord& job : list()) {
    if ((slice.state && job.state != *slice.state) || job.id <= slice.afterId) continue;
    // The total grows for every matching job, even one outside the page. With offset 2, limit 3
    // and ten matches, the first two are skipped, the next three kept, and the total still reaches
    // 10.
    if (page.total++ < slice.offset || static_cast<int64_t>(page.jobs.size()) >= slice.limit)
      continue;
    page.jobs.push_back(std::move(job));
  }
  return page;
}

std::vector<JobRecord> JobQueue::running() {
  std::vector<JobRecord> jobs = list();
  std::erase_if(jobs, [](const JobRecord& job) { return job.state != JobState::Running; });
  return jobs;
}

int64_t JobQueue::unfinishedOfOtherDefinition(const std::string& hash) {
  int64_t other = 0;
  for (const JobRecord& job : list()) {
    // Failed and waiting jobs count too, since only done ones are excluded.
    if (job.state != JobState::Done && job.definitionHash != hash) ++other;
  }
  return other;
}

void JobQueue::waitForChange(std::chrono::milliseconds timeout, int interrupt) {
  pollfd wake{interrupt, POLLIN, 0};
  // A fixed deadline keeps repeated signals from stretching the wait, as each round polls only for
  // the time left.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    // With no descriptor the count is 0 and poll merely sleeps. The cap of 2^30 milliseconds,
    // about 12 days, keeps the value within an int; a longer wait goes round the loop again.
    int ready = ::poll(&wake, interrupt >= 0 ? 1 : 0,
                       static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) return;
  }
}

std::optional<JobRecord> JobQueue::newestOfOutput(const JobRecord& like) {
  std::vector<JobRecord> jobs = list();
  // The list is in id order, so walking it backwards makes the first match the newest.
  for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) {
    if (job->parent == 0 && job->source == like.source && job->destination == like.destination &&
        job->outputFolder == like.outputFolder && job->outputName == like.outputName) {
      return *job;
    }
  }
  return std::nullopt;
}

std::string defaultQueueUrl() {
  if (std::optional<std::string> url = queueUrlFromEnvironment()) return *url;
  return "sqlite:" + stateFolder() + "/vexaconverter/queue.db";
}

std::string newWorkerName() {
  // The rest of the array is zero, and passing one byte less than its size keeps a terminator even
  // if the name is cut short.
  char host[256] = "localhost";
  ::gethostname(host, sizeof host - 1);
  std::random_device random;
  // The random part, up to 24 bits, tells apart workers that get the same process id at different
  // times.
  return std::string(host) + ":" + std::to_string(::getpid()) + ":" +
         std::to_string(random() & 0xffffff);
}

EpochMillis nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace vexa::hosts
