// Tells a waiting worker that the queue's SQLite file was written, by any
// process of the machine: inotify on the file's folder, for the database
// and its write-ahead log (which SQLite makes and removes as it goes, so the
// folder is watched rather than the files).
//
// Thread-safety: wait() from one thread at a time.
#pragma once

#include <chrono>
#include <string>

namespace vexa::hosts {

class QueueFileWatch {
 public:
  // Watches the files of the database at `path` from now on.
  explicit QueueFileWatch(const std::string& path);
  ~QueueFileWatch();
  QueueFileWatch(const QueueFileWatch&) = delete;
  QueueFileWatch& operator=(const QueueFileWatch&) = delete;

  // False when the folder cannot be watched (no inotify left, or the
  // folder gone): wait() then only waits out its time.
  bool watching() const { return fd >= 0; }

  // Returns once one of the files was written since the last return (or
  // since the watch began), once `timeout` has passed, or once `interrupt`
  // is readable (-1: none).
  void wait(std::chrono::milliseconds timeout, int interrupt);

 private:
  // Reads the events queued; true when one is about the database's files.
  bool drain();

  int fd = -1;
  std::string names[3];  // the database, its -wal and its -journal
};

}  // namespace vexa::hosts
