/*
 * Finds the file this code was loaded from by asking the dynamic linker about one of its own
 * functions, and judges paths by their place.
 */
#include "base/own_location.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/build_paths.h"

namespace vexa {

std::string ownFile() {
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&ownFile), &info) == 0 || !info.dli_fname) return "";
  std::error_code error;
  std::filesystem::path file = std::filesystem::canonical(info.dli_fname, error);
  // When the path cannot be resolved, the linker's own spelling is returned.
  return error ? std::string(info.dli_fname) : file.string();
}

bool runsFromBuildTree() {
  std::string file = ownFile();
  std::error_code error;
  std::filesystem::path canonicalRoot = std::filesystem::canonical(VEXA_BUILD_ROOT, error);
  if (error) return false;  // the build tree is gone
  // The slash keeps /src/build from matching /src/build2.
  std::string root = canonicalRoot.string() + "/";
  return !file.empty() && file.compare(0, root.size(), root) == 0;
}

bool underWorldWritableFolder(const std::string& path) {
  for (std::filesystem::path p = std::filesystem::path(path).lexically_normal(); !p.empty();
       p = p.parent_path()) {
    struct stat info;
    if (::stat(p.c_str(), &info) == 0 && (info.st_mode & S_IWOTH)) return true;
    // The root is its own parent, so the walk must end here.
    if (p == p.root_path()) break;
  }
  return false;
}

}  // namespace vexa
