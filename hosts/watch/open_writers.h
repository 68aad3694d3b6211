// Whether some process holds a file open for writing, found by looking at
// every process's open descriptors under /proc. Only the processes this one
// may look into are seen: another user's writer is missed (without root),
// so the settle time stays the net for those.
#pragma once

#include <sys/types.h>

namespace vexa::hosts {

// True when a process other than this one has the file of device `device`
// and inode `inode` open for writing.
bool openForWritingElsewhere(dev_t device, ino_t inode);

}  // namespace vexa::hosts
