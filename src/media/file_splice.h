// Replacing a stretch of a media file's bytes with others of another
// length, for the editors of a file's tags.
#pragma once

#include <cstdint>
#include <string>

namespace vexa {

// Puts `bytes` in place of the file's bytes [from, to): written where they
// are when nothing follows them, otherwise through a copy of the whole file
// renamed over it ("PATH.tags", beside it). "" on success; otherwise why
// not, with the file unchanged unless writing its end in place failed.
std::string spliceFile(const std::string& path, uint64_t from, uint64_t to,
                       const std::string& bytes);

}  // namespace vexa
