// Which files some process holds open for writing, found by looking at
// every process's open descriptors under /proc. Only the processes this one
// may look into are seen: another user's writer is missed (without root),
// so the settle time stays the net for those.
#pragma once

#include <sys/types.h>

#include <compare>
#include <set>

namespace vexa::hosts {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

// Those of `files` that a process other than this one has open for
// writing. One walk over /proc however many files are asked about.
std::set<FileId> openForWritingElsewhere(const std::set<FileId>& files);

}  // namespace vexa::hosts
