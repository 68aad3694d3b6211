/*
 * Decides whether a path lies in the served folders, by comparing real paths as text once the
 * system has resolved them. A path that must exist goes through realpath() whole; one that may be
 * new is split into its longest existing head, which is resolved, and a tail checked by name. Both
 * end in the same containment test, and a refusal leaves a sentence in `why`.
 */
#include "hosts/serve/path_guard.h"

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace vexa::hosts {
namespace {

std::optional<std::string> realPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

}  // namespace

bool PathGuard::inside(const std::string& real) const {
  for (const std::string& folder : folders) {
    // The added slash keeps a neighbour out: with the folder /media, /media/a passes and /media2/a
    // does not. For "/" it would give "//", which no real path starts with.
    if (real == folder || real.starts_with(folder == "/" ? folder : folder + "/")) return true;
  }
  return false;
}

std::optional<std::string> PathGuard::resolve(const std::string& path, std::string& why) const {
  // A NUL would cut the path short in every system call.
  if (path.empty() || path.find('\0') != std::string::npos) {
    why = "name a file or folder inside the served folders";
    return std::nullopt;
  }
  std::optional<std::string> real = realPath(path);
  if (!real || !inside(*real)) {
    why = path + ": not inside the served folders";
    return std::nullopt;
  }
  return real;
}

std::optional<std::string> PathGuard::resolveNew(const std::string& path, std::string& why) const {
  if (path.empty() || path.find('\0') != std::string::npos || path.front() != '/') {
    why = "name an absolute folder inside the served folders";
    return std::nullopt;
  }
  std::filesystem::path rest;
  std::filesystem::path head(path);
  for (;;) {
    if (std::optional<std::string> real = realPath(head.string())) {
      for (const auto& part : rest) {
        if (part == ".." || part == ".") {
          why = path + ": not inside the served folders";
          return std::nullopt;
        }
      }
      // For /media/new with only /media there, `rest` is "new/" and the joined path "/media/new/",
      // so the trailing slash has to go before the comparison.
      std::string whole = (std::filesystem::path(*real) / rest).lexically_normal().string();
      while (whole.size() > 1 && whole.back() == '/') whole.pop_back();
      if (!inside(whole)) break;
      return whole;
    }
    if (!head.has_parent_path() || head.parent_path() == head) break;
    rest = head.filename() / rest;
    head = head.parent_path();
  }
  why = path + ": not inside the served folders";
  return std::nullopt;
}

}  // namespace vexa::hosts
