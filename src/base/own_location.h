// Where the engine's code runs from, for finding its own module, tools and
// data. An installed library looks only where it is installed (relative to
// its own file) or where the host points it; the build tree is searched
// only by code that runs from the build tree, and a compiled-in folder
// under a folder anyone may write to is never searched: a file planted
// there would run as the host.
#pragma once

#include <string>

namespace vexa {

// The file (shared library or program) that holds the engine's code; ""
// when unknown.
std::string ownFile();

// True when ownFile() lies in the build tree the engine was built in.
bool runsFromBuildTree();

// True when `path` or a folder above it may be written by anyone (mode
// o+w), as /tmp is.
bool underWorldWritableFolder(const std::string& path);

}  // namespace vexa
