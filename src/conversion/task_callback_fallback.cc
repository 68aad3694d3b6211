// Weak fallbacks for the task-callback members, so that a job links and
// runs tools before the progress parser is built in; a strong definition
// elsewhere in the library takes their place at link time.
#include "conversion/conversion.h"

namespace vexa {

[[gnu::weak]] void VXConversion::processOutput(VXRunTask* task, const std::string& text) {
  if (task && task->kind == 1) return;
  toolOutput += text;
}

[[gnu::weak]] bool VXConversion::shouldAbort(VXRunTask*) { return bAbort; }

}  // namespace vexa
