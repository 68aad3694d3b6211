// Facades still working when the host process exits are shut down first:
// a host that returns from main during a conversion must not leave a
// partial output, nor a tool writing one, behind.
//
// Thread-safety: may be called from any thread.
#pragma once

#include <memory>

#include "vexa/converter_interface.h"

namespace vexa {

// Remembers `facade` (without keeping it alive) for the shutdown at exit.
void shutDownAtExit(const std::shared_ptr<ConverterInterface>& facade);

}  // namespace vexa
