// What reads already found: the descriptions readAhead made for facades
// still to come, and the host's description store. The facade's read asks
// here before it starts a tool, and tells what it found after.
//
// Thread-safety: all functions may be called from any thread.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "definition/definition.h"
#include "media/info.h"

namespace vexa {

struct KnownRead {
  VXMediaInfoPtr info;
  std::string problem;  // as VXMediaReader::problem
};

// What a description of `path` is known by: the file (device, inode, size,
// modification time, extension) and its reader (the definition's choice,
// the tool program, this engine build). None when `path` names no regular
// file: such a read is never kept.
// `held`: the file's status as its open descriptor gives it, instead of
// the path's.
std::optional<std::string> readKeyOf(const std::string& path, const VXDefinition* definition,
                                     const struct stat* held = nullptr);

// The description of `path` under `key`, read ahead or stored; none when
// the file must be read. A description read ahead is handed out once.
std::optional<KnownRead> takeKnownRead(const std::string& path, const std::string& key);

// Saves a read made under `key` in the host's store, when there is one
// and the read is one worth keeping (its tool ran).
void rememberRead(const std::string& key, const KnownRead& read);

}  // namespace vexa
