// Minimal task-callback members: tool text is collected whole, without
// progress parsing, and the abort flag is answered. The progress parser
// replaces this file (both define the same members).
#include "conversion/conversion.h"

namespace vexa {

void VXConversion::processOutput(VXRunTask* task, const std::string& text) {
  if (task && task->kind == 1) return;
  toolOutput += text;
}

bool VXConversion::shouldAbort(VXRunTask*) { return bAbort; }

}  // namespace vexa
