// What one destination does, as `vexa destinations DEST` shows it.
#pragma once

#include <string>

namespace vexa::cli {

// Prints the destination `code` (any letter case) as text or JSON and
// answers the exit status; an unknown code is a usage error naming the
// known ones.
int showDestination(const std::string& code, bool json);

}  // namespace vexa::cli
