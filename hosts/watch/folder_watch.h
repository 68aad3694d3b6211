// Watches folders (and the folders that appear in them) for files that
// are complete: closed after writing, moved in, or already there at the
// start; of a size and modification time that have not changed for the
// settle time since; and open for writing in no process this one can see.
// A file that is still being copied in is therefore not taken half-way,
// whether its writer pauses with the file open or holds it open while
// another process closed it.
//
// Events the kernel could not queue (too many at once) are not lost for
// good: the folders are read again then, and every `rescanEvery` besides,
// in case a change made no event that says a file is complete.
//
// Not thread-safe: one thread calls poll().
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "hosts/batch/batch_inputs.h"

namespace vexa::hosts {

class FolderWatch {
 public:
  // Files under `ignored` folders (an output folder inside a watched one)
  // and hidden files (working names start with a dot) are never taken.
  // Throws std::system_error when inotify cannot be set up.
  FolderWatch(std::vector<std::string> roots, std::chrono::milliseconds settle, InputFilter filter,
              std::vector<std::string> ignored = {},
              std::chrono::milliseconds rescanEvery = std::chrono::minutes(1));
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Waits up to `timeout` for changes, then answers the files that became
  // complete since the last call: each once, and again after it changed.
  // Companion files and files no reader takes (classifyFile) are left out.
  std::vector<BatchInput> poll(std::chrono::milliseconds timeout);

  // Folders that could not be read or watched, and events that were lost,
  // since the last call.
  std::vector<InputNote> takeProblems();

  // Files seen that are not complete yet (still settling or being written).
  size_t waiting() const { return candidates.size(); }

 private:
  struct Version {
    off_t size = -1;
    timespec mtime{};
    bool operator==(const Version& other) const {
      return size == other.size && mtime.tv_sec == other.mtime.tv_sec &&
             mtime.tv_nsec == other.mtime.tv_nsec;
    }
  };
  struct Candidate {
    BatchInput input;
    Version version;
    std::chrono::steady_clock::time_point stableSince;
    bool closed = false;  // written and closed, moved in, or found by a walk
  };
  // Watches `folder` and those below it, and takes their files as found.
  void watchTree(const std::string& root, const std::string& folder);
  void rescan();
  void consider(const std::string& root, const std::string& path, bool closed);
  // A file a walk found: a candidate unless it is as it was when decided.
  void found(const std::string& root, const std::string& path);
  void readEvents();
  bool ignoredPath(const std::string& path) const;

  int inotify = -1;
  std::vector<std::string> roots;
  std::chrono::milliseconds settle, rescanEvery;
  std::chrono::steady_clock::time_point nextRescan;
  bool lostEvents = false;
  InputFilter filter;
  std::vector<std::string> ignored;
  std::map<int, std::pair<std::string, std::string>> folders;  // watch -> root, folder
  std::map<std::string, Candidate> candidates;                 // by path
  std::map<std::string, Version> decided;  // answered or left out, as it was then
  std::vector<InputNote> problems;
};

}  // namespace vexa::hosts
