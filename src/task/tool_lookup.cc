#include "task/tool_lookup.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "base/build_paths.h"
#include "base/own_location.h"

namespace vexa {
namespace {

std::vector<std::string> splitPathList(const char* list) {
  std::vector<std::string> parts;
  if (!list) return parts;
  std::string text(list);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    // An empty or relative entry would mean a folder below the current one:
    // a tool must never be picked up from wherever the host happens to run.
    if (end > start && text[start] == '/') parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The tool folder of the tree the library was installed into, found from the
// library's own location, so that an install under another prefix than the
// configured one still finds its own tools. Empty when not known.
std::string toolDirBesideLibrary() {
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&findTool), &info) == 0 || !info.dli_fname) return "";
  std::string library = info.dli_fname;
  size_t slash = library.rfind('/');
  if (slash == std::string::npos) return "";
  return std::filesystem::path(library.substr(0, slash) + "/" VEXA_LIBRARY_TO_TOOL_DIR)
      .lexically_normal()
      .string();
}

struct ToolDirectories {
  std::mutex mutex;
  bool set = false;
  std::vector<std::string> directories;  // guarded by mutex
};

// Never destroyed: a conversion shutting down at exit may still look.
ToolDirectories& toolDirectories() {
  static ToolDirectories* dirs = new ToolDirectories;
  return *dirs;
}

}  // namespace

std::vector<std::string> toolSearchOrder() {
  std::vector<std::string> order;
  {
    ToolDirectories& d = toolDirectories();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.set) {
      d.directories = splitPathList(std::getenv("VEXA_TOOL_PATH"));
      d.set = true;
    }
    order = d.directories;
  }
  std::string beside = toolDirBesideLibrary();
  if (!beside.empty()) order.push_back(beside);
  if (!underWorldWritableFolder(VEXA_INSTALL_TOOL_DIR)) order.push_back(VEXA_INSTALL_TOOL_DIR);
  if (runsFromBuildTree()) order.push_back(VEXA_BUILD_TOOL_DIR);
  for (std::string& dir : splitPathList(std::getenv("PATH"))) order.push_back(std::move(dir));
  return order;
}

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

void setToolDirectories(std::vector<std::string> directories) {
  ToolDirectories& d = toolDirectories();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.directories = std::move(directories);
  d.set = true;
}

std::string findTool(const std::string& name) { return findToolIn(name, toolSearchOrder()); }

std::string findToolIn(const std::string& name, const std::vector<std::string>& folders) {
  // Only a bare name is looked up; "../x" or "/bin/x" name no tool of ours.
  if (name.empty() || name.find('/') != std::string::npos) return std::string();
  for (const std::string& dir : folders) {
    if (dir.empty()) continue;
    std::string path = dir.back() == '/' ? dir + name : dir + "/" + name;
    if (isExecutableFile(path)) return path;
  }
  return std::string();
}

}  // namespace vexa
