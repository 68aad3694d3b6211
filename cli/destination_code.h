// Destination codes as users type them: in any letter case, checked against
// the catalogue of the definition in use before any file is read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexa::cli {

// The catalogue's spelling of `typed` ("MP4" -> "mp4"); none when no
// destination has that code.
std::optional<std::string> catalogueCode(const std::string& typed);

// Replaces `code` by the catalogue's spelling. For a code the catalogue
// lacks, prints "unknown destination 'X' (see `vexa destinations`)", sets
// the usage status and answers false.
bool resolveDestination(std::string& code, int& status);

// Turns -o and --name as typed for `inputs` into the output folder and
// name the destination `code` takes (-o FILE.EXT with one file, --name
// with the extension); prints why and sets status 2 when they do not fit,
// 1 when the output folder is missing and cannot be made. Without
// `makeFolder` (a dry run) a missing folder is left missing.
bool resolveOutput(std::string& folder, std::string& name, const std::vector<std::string>& inputs,
                   const std::string& code, int& status, bool makeFolder = true);

}  // namespace vexa::cli
