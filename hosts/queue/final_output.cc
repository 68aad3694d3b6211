#include "hosts/queue/final_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "hosts/queue/job_files.h"

namespace vexa::hosts {
namespace {

// Calls `step` until it does not throw QueueError, pausing longer each time
// (0.1 s doubling to 5 s); false when `stop` was set first.
template <class Step>
bool untilReachable(Step step, const std::atomic<bool>& stop) {
  std::chrono::milliseconds pause(100);
  for (;;) {
    try {
      step();
      return true;
    } catch (const QueueError&) {
      if (stop) return false;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(5000));
    }
  }
}

// rename that fails with EEXIST instead of replacing a file; by a hard link
// where the file system has no such rename.
int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return -1;
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  return ::unlink(from.c_str());
}

}  // namespace

FinalOutcome keepFinalOutput(JobQueue& queue, int64_t id, const std::string& worker,
                             int64_t leaseMillis, const std::string& partial,
                             const std::string& finalOutput, bool replaceExisting,
                             const std::atomic<bool>& stop, const KeptNote* note) {
  bool mine = false;
  if (!untilReachable([&] { mine = queue.claimOutput(id, worker, leaseMillis, finalOutput); },
                      stop))
    return FinalOutcome::Stopped;
  if (!mine) {
    std::remove(partial.c_str());
    return FinalOutcome::Lost;
  }
  bool done = false;
  auto finish = [&] {
    if (!untilReachable([&] { done = queue.finish(id, worker, finalOutput); }, stop))
      return FinalOutcome::Stopped;  // the notes stay: the next attempt finds the job done
    // Refused, the notes stay too: the output is whole and the job's, for
    // the holder that finishes it.
    if (!done) return FinalOutcome::Lost;
    if (note) removeKeptNotes(finalOutput, id);
    return FinalOutcome::Kept;
  };
  // Another attempt of this job (a stale holder) put its whole output there
  // already: it is kept, this one dropped.
  auto keptByAnotherAttempt = [&] {
    if (!note || !keptByJob(finalOutput, note->job)) return false;
    std::remove(partial.c_str());
    return true;
  };
  if (keptByAnotherAttempt()) return finish();
  if (note && !writeKeptNote(note->path, partial, note->job))
    throw std::system_error(errno, std::generic_category(), "cannot write " + note->path);
  int renamed = replaceExisting ? std::rename(partial.c_str(), finalOutput.c_str())
                                : renameNoReplace(partial, finalOutput);
  if (renamed != 0) {
    int error = errno;
    if (note) std::remove(note->path.c_str());
    if (error == EEXIST && !replaceExisting) {
      if (keptByAnotherAttempt()) return finish();
      std::remove(partial.c_str());
      return FinalOutcome::Exists;
    }
    throw std::system_error(error, std::generic_category(),
                            "cannot rename " + partial + " to " + finalOutput);
  }
  // claimOutput renewed the lease, so the job is still this worker's when
  // finish comes, unless the server stays away longer than the lease.
  return finish();
}

}  // namespace vexa::hosts
