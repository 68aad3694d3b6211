// The dates of a file: its birth (creation) time where the file system
// records one, and its modification time. Linux cannot set a birth time, so
// restoring dates restores the modification time only.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace vexa {

struct FileTimes {
  bool examined = false;             // the file could be examined
  std::optional<timespec> created;   // birth time; none where not recorded
  std::optional<timespec> modified;  // modification time
};

// The dates of the file at `path` (following links).
FileTimes readFileTimes(const std::string& path);

// Sets the modification time of `path` to `times.modified` (the access time
// is left alone). True when it was set.
bool restoreModificationTime(const std::string& path, const FileTimes& times);

}  // namespace vexa
