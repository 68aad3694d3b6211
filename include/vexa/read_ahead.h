// Reading many media files at once, and remembering what was read.
//
// readAhead describes a whole list of files with few inspection tool runs
// and keeps each description until a facade reads that file (blockingRead,
// startRead), which then starts no tool of its own. A host may also give
// the engine a store of descriptions that outlives the process: every read
// then looks there first and saves what it found. A description is found
// again only for the same file (device and inode) with the same size and
// modification time, read by the same reader (the definition's reader for
// its container, the same tool program and the same engine build). A file
// replaced by another of the same size and modification time, on the same
// inode, is the one change it cannot see.
//
// Thread-safety: both functions may be called from any thread; the store
// is called from whichever threads read files, at the same time too.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexa/export.h"

namespace vexa {

class DescriptionStore {
 public:
  virtual ~DescriptionStore() = default;
  // The description saved under `key`, if any.
  virtual std::optional<std::string> find(const std::string& key) = 0;
  // Saves `description` under `key`, replacing what was there. A store
  // may forget entries to stay within its bounds.
  virtual void save(const std::string& key, const std::string& description) = 0;
};

// The store every read uses from now on; null: none (the default).
VEXA_EXPORT void setDescriptionStore(std::shared_ptr<DescriptionStore> store);

// Describes `paths` now, one inspection run per group of files and one run
// at a time with the other reads of the process, keeping the descriptions
// for the facades that read these files next. Files the store knows are
// not read again.
VEXA_EXPORT void readAhead(const std::vector<std::string>& paths);

}  // namespace vexa
