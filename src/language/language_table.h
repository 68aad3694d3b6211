// The entries of the language table, in insertion order (generated source).
#pragma once

#include <cstddef>

namespace vexa {

struct LanguageEntry {
  const char* key;
  const char* value;
};

// Three-letter codes, then two-letter codes, then English names; a later
// entry with the same key replaces the earlier one.
extern const LanguageEntry kLanguageEntries[];
extern const size_t kLanguageEntryCount;

}  // namespace vexa
