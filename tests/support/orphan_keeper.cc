/*
 * Collects the wait statuses of ended children in one map, from which endingSignal answers and the
 * destructor learns which processes are already reaped.
 */
#include "support/orphan_keeper.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <thread>

namespace vexa::test {

OrphanKeeper::OrphanKeeper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

OrphanKeeper::~OrphanKeeper() {
  for (pid_t pid : asked_) {
    // A reaped pid is left alone, as its number may by now belong to another process.
    if (ended_.count(pid) == 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

int OrphanKeeper::endingSignal(pid_t pid, std::chrono::seconds limit) {
  asked_.insert(pid);
  for (auto end = std::chrono::steady_clock::now() + limit;;) {
    int status = 0;
    // Statuses of other pids are kept for later calls, since a process can be reaped only once.
    for (pid_t reaped; (reaped = ::waitpid(-1, &status, WNOHANG)) > 0;) ended_[reaped] = status;
    if (auto found = ended_.find(pid); found != ended_.end()) {
      return WIFSIGNALED(found->second) ? WTERMSIG(found->second) : 0;
    }
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace vexa::test
