// Makes the test the parent of the processes its programs leave behind
// when they die (a child subreaper), so that it can tell how such a
// process ended, and kill one that still runs at its end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <set>

namespace vexa::test {

class OrphanKeeper {
 public:
  OrphanKeeper();
  // Kills and reaps the processes asked about that still run.
  ~OrphanKeeper();
  OrphanKeeper(const OrphanKeeper&) = delete;
  OrphanKeeper& operator=(const OrphanKeeper&) = delete;

  // The signal that ended `pid` (0: it exited), once it ended within
  // `limit`; -1 when it still runs then. `pid` must be a descendant whose
  // parent ended, or a child of the test; every other orphan that ends
  // meanwhile is reaped as well.
  int endingSignal(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(60));

 private:
  std::map<pid_t, int> ended_;  // pid -> its wait status
  std::set<pid_t> asked_;
};

}  // namespace vexa::test
