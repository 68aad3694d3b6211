// Where the library finds the tools it runs, for a host that says which
// ones are in use (`vexa --version`).
#pragma once

#include <string>
#include <vector>

#include "vexa/export.h"

namespace vexa {

// The executable the library would run for `name` ("ffmpeg",
// "mediainfo"); "" when it finds none.
VEXA_EXPORT std::string toolLocation(const std::string& name);

// The folders searched for tools, in order.
VEXA_EXPORT std::vector<std::string> toolFolders();

}  // namespace vexa
