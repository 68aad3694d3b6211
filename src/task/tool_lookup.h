// Finds the executable of a tool by its exact name: the directories a host or
// test set first, then the library's own tool folder (installed, then build
// tree), then PATH.
#pragma once

#include <string>
#include <vector>

namespace vexa {

// Directories searched before all others (process-wide; tests use it to put
// stand-in tools first). Also taken from VEXA_TOOL_PATH (colon-separated)
// when set at first use.
void setToolDirectories(std::vector<std::string> directories);

// The full path of the executable, "" when none is found.
std::string findTool(const std::string& name);

}  // namespace vexa
