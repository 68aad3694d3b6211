// Where a batch's outputs go, from -o and --name as people type them: -o
// names a folder (made when missing), or with one file the output file
// itself; --name may carry the extension the destination writes.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace vexa::hosts {

struct OutputTarget {
  std::string folder;  // "" for each source's own folder
  std::string name;    // without extension; "" for each source's name
};

// What the destinations write: the one asked for and every extension of
// the catalogue (lower case, no dot).
struct OutputExtensions {
  std::string destination, extension;
  std::set<std::string> known;
};

// `option` is -o as typed, `name` --name. -o is the output file when
// `oneFile` (one file, not a folder, is converted), it is not a folder and
// its extension is one a destination writes ("-o season.1" stays a
// folder). Answers the reason, ready to print, when the two cannot be
// combined or the extension is another destination's.
std::optional<OutputTarget> resolveOutputTarget(const std::string& option, const std::string& name,
                                                bool oneFile, const OutputExtensions& extensions,
                                                std::string& problem);

// Makes `folder` and its parents when it does not exist yet (0777 less the
// umask, as any tool makes folders); answers why it could not. A path that
// exists is left as it is, for the conversion to judge.
std::optional<std::string> makeMissingFolder(const std::string& folder);

}  // namespace vexa::hosts
