// Destination codes as users type them: in any letter case, checked against
// the catalogue of the definition in use before any file is read.
#pragma once

#include <optional>
#include <string>

namespace vexa::cli {

// The catalogue's spelling of `typed` ("MP4" -> "mp4"); none when no
// destination has that code.
std::optional<std::string> catalogueCode(const std::string& typed);

// Replaces `code` by the catalogue's spelling. For a code the catalogue
// lacks, prints "unknown destination 'X' (see `vexa destinations`)", sets
// the usage status and answers false.
bool resolveDestination(std::string& code, int& status);

}  // namespace vexa::cli
