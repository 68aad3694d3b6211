// The cases every job-queue store must pass. A store's test file
// instantiates JobQueueContract with a QueueMaker that opens a fresh,
// empty queue of that store (several calls of one maker within a test must
// open the same queue, as several processes would).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "hosts/queue/job_queue.h"
#include "support/temp_dir.h"

namespace vexa::test {

struct QueueMaker {
  std::string name;
  // Opens the test's queue; `folder` is the test's own empty folder.
  std::function<std::unique_ptr<hosts::JobQueue>(const std::string& folder,
                                                 const hosts::QueueOptions& options)>
      open;
};

class JobQueueContract : public ::testing::TestWithParam<QueueMaker> {
 protected:
  std::unique_ptr<hosts::JobQueue> open(const hosts::QueueOptions& options = {}) {
    return GetParam().open(dir.path(), options);
  }
  TempDir dir;
};

// Printed by its name: the test's name then stays the same from run to run.
inline void PrintTo(const QueueMaker& maker, std::ostream* out) { *out << maker.name; }

inline std::string queueMakerName(const ::testing::TestParamInfo<QueueMaker>& info) {
  return info.param.name;
}

}  // namespace vexa::test
