// The process-wide conversion definition, loaded once on first use.
//
// Thread-safety: processDefinition() may be called from any thread; the
// first call loads, later and concurrent callers wait for it. The
// definition is read-only afterwards and never destroyed.
#pragma once

#include <string>

#include "definition/definition.h"

namespace vexa {

// The definition every facade uses; loads it first when needed. A
// definition that cannot be loaded ends the process after the alert.
const VXDefinition& processDefinition();

// Parses `path` into `definition`, writing "Parsing Successful" or
// "Parsing Failed - ..." to the log. On failure shows the alert and ends
// the process with status 1. The loading step of processDefinition().
void loadDefinitionOrExit(VXDefinition& definition, const std::string& path);

// Shows the alert through the host's hook (or on standard error), then
// exits with status 1.
[[noreturn]] void alertAndExit(const std::string& message, const std::string& informativeText);

}  // namespace vexa
