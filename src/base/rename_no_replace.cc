/*
 * Tries the kernel's no-replace rename first, and links only when that is unsupported.
 */
#include "base/rename_no_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace vexa {

int renameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(from, to) != 0) return -1;
  // If this fails, both names remain.
  return ::unlink(from);
}

}  // namespace vexa
