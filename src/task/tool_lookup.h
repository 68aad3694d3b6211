// Finds the executable of a tool by its exact name: the directories a host or
// test set first, then the library's own tool folder (installed, then build
// tree), then the absolute entries of PATH.
#pragma once

#include <string>
#include <vector>

namespace vexa {

// Directories searched before all others (process-wide; tests use it to put
// stand-in tools first). Also taken from VEXA_TOOL_PATH (colon-separated)
// when set at first use.
void setToolDirectories(std::vector<std::string> directories);

// The folders searched, in order. Only absolute entries of the variables
// count.
std::vector<std::string> toolSearchOrder();

// The full path of the executable, "" when none is found.
std::string findTool(const std::string& name);

// The first executable named `name` in `folders`, "" when none is.
std::string findToolIn(const std::string& name, const std::vector<std::string>& folders);

}  // namespace vexa
