// What `vexa --version` says: the program's version, then the tools and the
// conversion definition in use, since a conversion depends on all three.
#pragma once

#include <string>

#include "cli/command.h"

namespace vexa::cli {

inline constexpr const char* kProgramVersion = "0.1.0";

// "vexa 0.1.0" on the first line (as scripts read it), then one line each
// for ffmpeg, mediainfo and the definition.
std::string versionText(const GlobalOptions& globals);

}  // namespace vexa::cli
