#include "support/small_disk.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vexa::test {

SmallDisk::SmallDisk(long long bytes) {
  long page = ::sysconf(_SC_PAGESIZE);
  long long size = (bytes + page - 1) / page * page;
  std::string options = "size=" + std::to_string(size) + ",mode=0755";
  if (::mount("tmpfs", mountPoint_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              options.c_str()) == 0) {
    mounted_ = true;
  } else {
    why_ = std::string("cannot mount a small tmpfs (") + std::strerror(errno) +
           "); a full disk is tested only as root";
  }
}

SmallDisk::~SmallDisk() {
  // Detached: a tool that still holds a file there must not keep the
  // mount point from being removed.
  if (mounted_) ::umount2(mountPoint_.path().c_str(), MNT_DETACH);
}

}  // namespace vexa::test
