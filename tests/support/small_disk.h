// A small tmpfs that fills up on demand, for tests of a full output disk.
// Mounting needs root (or CAP_SYS_ADMIN); without it the disk is not
// there and `why` says so, for the test to skip with.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace vexa::test {

class SmallDisk {
 public:
  // A file system of about `bytes` (rounded up to whole pages).
  explicit SmallDisk(long long bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return mountPoint_.path(); }
  std::string file(const std::string& name) const { return mountPoint_.file(name); }

 private:
  TempDir mountPoint_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace vexa::test
