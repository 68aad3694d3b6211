// An output written under a temporary name until it is whole. The file is
// written inside a hidden folder beside its final place (".vexa-" and six
// characters: short, so that every name the file system allows still fits),
// which is private (0700) and held under a lock while its writer lives; it
// takes its final name only through commit(). A writer killed outright
// leaves the folder unheld, and the next process to write into that folder
// removes it (a process writing there for long, every few minutes).
//
// Thread-safety: one object is used by one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "vexa/export.h"

namespace vexa {

class VEXA_EXPORT PartialOutput {
 public:
  // For the output `folder`/`name`. Null, with *why set, when `folder`
  // cannot take the hidden folder (missing, no folder, not writable).
  static std::unique_ptr<PartialOutput> create(const std::string& folder, const std::string& name,
                                               std::string* why);
  // Removes the hidden folder with whatever is still in it.
  ~PartialOutput();
  PartialOutput(const PartialOutput&) = delete;
  PartialOutput& operator=(const PartialOutput&) = delete;

  // Where the writer writes: the hidden folder + "/" + name.
  const std::string& path() const;
  // `folder`/`name`.
  const std::string& finalPath() const;
  // Renames path() onto finalPath(), replacing what is there unless
  // `replace` is false (then a file there fails it with EEXIST, even one
  // that appeared a moment before). False, with errno set, when that
  // fails; finalPath() is then untouched.
  bool commit(bool replace = true);

 private:
  struct Impl;
  explicit PartialOutput(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Removes the hidden folders in `folder` that no living writer holds,
// unless this process did so within the last few minutes.
VEXA_EXPORT void removeStalePartialOutputs(const std::string& folder);

}  // namespace vexa
