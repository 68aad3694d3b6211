// Every path a client names is resolved (symlinks and all) and must lie in
// one of the folders the server was given; anything else is refused before
// a byte is read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexa::hosts {

class PathGuard {
 public:
  explicit PathGuard(std::vector<std::string> folders) : folders(std::move(folders)) {}
  // The real path of `path` when it exists and lies inside a folder; none
  // otherwise (with `why` set: a sentence for the user).
  std::optional<std::string> resolve(const std::string& path, std::string& why) const;
  // For a path that need not exist yet (an output folder): its nearest
  // existing ancestor must resolve inside, and the rest may not climb out.
  std::optional<std::string> resolveNew(const std::string& path, std::string& why) const;
  bool inside(const std::string& real) const;
  const std::vector<std::string>& roots() const { return folders; }

 private:
  std::vector<std::string> folders;
};

}  // namespace vexa::hosts
