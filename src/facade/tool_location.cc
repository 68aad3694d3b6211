/*
 * Answers the public tool queries by asking the task layer's lookup.
 */
#include "vexa/tool_location.h"

#include "task/tool_lookup.h"

namespace vexa {

std::string toolLocation(const std::string& name) { return findTool(name); }

std::vector<std::string> toolFolders() { return toolSearchOrder(); }

}  // namespace vexa
