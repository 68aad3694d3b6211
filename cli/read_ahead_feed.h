// Reads the files of a batch ahead of their plans, on a thread of its own,
// in groups that grow from one file to a full inspection run's worth: the
// first plan waits for one file's inspection only, and the rest of a big
// folder shares few tool runs. It reads no further than a couple of groups
// past the files asked for, so the descriptions waiting for their plans
// stay few however big the folder.
//
// Thread-safety: waitFor may be called from any thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexa::cli {

class ReadAheadFeed {
 public:
  // Starts reading `paths` in their order.
  explicit ReadAheadFeed(std::vector<std::string> paths);
  // Stops after the group being read and waits for that.
  ~ReadAheadFeed();
  ReadAheadFeed(const ReadAheadFeed&) = delete;
  ReadAheadFeed& operator=(const ReadAheadFeed&) = delete;

  // Blocks until the file at `index` has been read ahead, or the feed has
  // ended without it; the feed then reads on past `index`.
  void waitFor(size_t index);

 private:
  void run();

  const std::vector<std::string> paths;
  std::mutex lock;
  std::condition_variable progressed, asked;
  size_t readUpTo = 0;    // GUARDED_BY(lock): the files before it are read or given up
  size_t wanted = 0;      // GUARDED_BY(lock): the files before it have been waited for
  bool stopping = false;  // GUARDED_BY(lock)
  std::thread thread;     // last: started once the rest is ready
};

}  // namespace vexa::cli
