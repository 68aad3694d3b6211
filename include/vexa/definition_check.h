// Checking a conversion-definition file, and finding the one the library
// loads. For hosts and tools (`vexa definition check`).
//
// Thread-safety: both functions may be called from any thread; a check
// parses into a definition of its own and leaves the library's definition
// alone. The scanner's echo of stray characters and the "Error #..." line
// go to the diagnostic stream (vexa/diagnostics.h).
#pragma once

#include <string>

#include "vexa/export.h"

namespace vexa {

struct DefinitionCheck {
  bool ok = false;        // the file parsed
  std::string dump;       // the definition's dump text when ok
  std::string errorText;  // why not, when !ok ("Unable to open input file", "Error #2:...")
};

// Parses the definition file at `path` into a fresh definition.
VEXA_EXPORT DefinitionCheck checkDefinition(const std::string& path);

// The definition file the library loads: `hostDefinitionFile` when it is
// not empty and exists; otherwise the library's own
// converter-definition.vexacnv: in the data folder of the tree the library
// is installed in (share/vexaconverter beside its lib folder, whatever the
// install prefix), else in the configured install data folder, else in the
// source tree's data folder.
VEXA_EXPORT std::string definitionFilePath(const std::string& hostDefinitionFile);

}  // namespace vexa
