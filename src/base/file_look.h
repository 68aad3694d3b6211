// A look at what a path names, that a FIFO or a device cannot hang: the
// file is opened without blocking, examined, and closed again.
#pragma once

#include <cstddef>
#include <string>

namespace vexa {

struct FileLook {
  int error = 0;         // errno of the open or the fstat; 0 when both worked
  bool folder = false;
  bool regular = false;  // a regular file; its size and first bytes follow
  long long size = 0;
  unsigned char head[8] = {};
  size_t headSize = 0;   // how many of head the file filled
};

FileLook lookAtFile(const std::string& path);

}  // namespace vexa
