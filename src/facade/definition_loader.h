// The process-wide conversion definition, loaded on first use.
//
// A definition that cannot be loaded never ends the process: the alert hook
// (vexa/alert.h) is called, the facade's operations fail with
// kErrorNoDefinition, and the load is tried again once the host names
// another definition file.
//
// Thread-safety: all functions may be called from any thread; concurrent
// callers of a first load wait for it. A loaded definition is read-only and
// never destroyed.
#pragma once

#include <string>

#include "definition/definition.h"

namespace vexa {

// The definition every facade uses, loading it first when needed; null when
// it cannot be loaded (*why, when given, then says why).
const VXDefinition* loadedDefinition(std::string* why = nullptr);

// The loaded definition, or an empty one when none can be loaded: the
// catalogue then answers its defaults.
const VXDefinition& processDefinition();

// Parses `path` into `definition`, writing "Parsing Successful" or
// "Parsing Failed - ..." to the log. On failure shows the alert and returns
// false with *why set to the parser's error text.
bool loadDefinition(VXDefinition& definition, const std::string& path, std::string* why);

}  // namespace vexa
