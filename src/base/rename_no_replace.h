// A rename that never replaces a file: the final step of an output that
// must not overwrite one that appeared while it was being written.
#pragma once

namespace vexa {

// Renames `from` to `to`; fails with EEXIST when `to` exists. Where the
// file system has no such rename, a hard link and an unlink do the same
// (the link fails on an existing name). 0 on success, -1 with errno set.
int renameNoReplace(const char* from, const char* to);

}  // namespace vexa
