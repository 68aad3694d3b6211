// A source file opened once and kept open, so that every tool run on it
// reads that very file, whatever its path names later: a file renamed over
// it, or a link put in its place, is never read.
//
// Tools are given a link in a private folder (0700) to /proc/self/fd/N,
// under the file's own name, and get descriptor N at
// that number (VXRunTask::passedDescriptors): tools that pick a format by
// the name's extension still do, and in this process the link leads to the
// held descriptor too.
//
// Hosts that run tools of their own on a file the engine was told to
// check hold it the same way, and give its descriptor to those tools.
//
// Thread-safety: immutable once made; any thread may read it.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "vexa/export.h"

namespace vexa {

class WorkingFolder;

// What the file to hold must be.
struct HeldSourceCheck {
  // The file's device and inode as the host saw it; both 0: any file.
  unsigned long long device = 0;
  unsigned long long inode = 0;
  // The path's last part must not be a symbolic link.
  bool refuseLink = false;
};

class VEXA_EXPORT HeldSource {
 public:
  // `path` opened for reading and checked; null with *why set ("is a
  // symbolic link", "not the file that was checked: ...") when it cannot be
  // held.
  // *replaced tells a failed check (another file, a refused link) from a
  // path that cannot be opened. Without `link`, toolPath() is
  // /proc/self/fd/N, for a caller that names its links itself.
  static std::shared_ptr<const HeldSource> open(const std::string& path,
                                                const HeldSourceCheck& check, std::string* why,
                                                bool* replaced = nullptr, bool link = true);
  ~HeldSource();
  HeldSource(const HeldSource&) = delete;
  HeldSource& operator=(const HeldSource&) = delete;

  const std::string& path() const { return path_; }  // as the host named it
  int descriptor() const { return fd_; }
  const struct stat& status() const { return status_; }
  // What tools open: the link, or /proc/self/fd/N when the extension
  // cannot be carried by a link name.
  const std::string& toolPath() const { return toolPath_; }

 private:
  HeldSource(std::string path, int fd, const struct stat& status);

  std::string path_;
  int fd_;
  struct stat status_;
  std::unique_ptr<WorkingFolder> links_;
  std::string toolPath_;
};

using HeldSourcePtr = std::shared_ptr<const HeldSource>;

}  // namespace vexa
