// How the library tells its host that it cannot run, and where a host puts
// its own conversion definition.
//
// The library loads its conversion definition once per process, on first
// use of ConverterInterface. When that fails it shows an alert through the
// hook below; the process goes on (the facade's operations fail with
// kErrorNoDefinition), and the load is tried again once the host names
// another file with setHostDefinitionFile.
//
// Thread-safety: set both before the first use of ConverterInterface; the
// hook is called on the thread that first used the class.
#pragma once

#include <functional>
#include <string>

#include "vexa/export.h"

namespace vexa {

// message: "Failed to Parse Converter Details."; informativeText: the
// reason followed by "\n\nPlease report this error.". Called once per
// failed load, on the thread that asked for the definition.
using AlertHook =
    std::function<void(const std::string& message, const std::string& informativeText)>;

// Installs `hook`; an empty hook restores the default, which writes the
// message and the informative text to standard error.
VEXA_EXPORT void setAlertHook(AlertHook hook);

// The host's conversion definition, looked up before the library's own
// (see definitionFilePath in vexa/definition_check.h). "" for none.
VEXA_EXPORT void setHostDefinitionFile(const std::string& path);

}  // namespace vexa
