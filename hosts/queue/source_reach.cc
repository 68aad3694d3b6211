/*
 * Tests a source by its folder alone: the folder must exist, be a directory and be searchable by
 * this process.
 */
#include "hosts/queue/source_reach.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace vexa::hosts {

std::string hostName() {
  // On failure the preset name stands; the byte held back keeps a cut name terminated.
  char host[256] = "localhost";
  ::gethostname(host, sizeof host - 1);
  return host;
}

std::optional<std::string> unreachableReason(const std::string& source) {
  // A bare file name has an empty parent folder and so counts as unreachable.
  std::string folder = std::filesystem::path(source).parent_path().string();
  struct stat info {};
  if (!folder.empty() && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
      ::access(folder.c_str(), X_OK) == 0)
    return std::nullopt;
  return "source not reachable on " + hostName();
}

}  // namespace vexa::hosts
