#include "hosts/worker/job_check.h"

#include <algorithm>
#include <filesystem>

namespace vexa::hosts {
namespace {

namespace fs = std::filesystem;

// The path with its existing part's links resolved and "." and ".."
// folded, so that comparing prefixes compares places.
fs::path resolved(const std::string& path) {
  std::error_code error;
  fs::path full = fs::weakly_canonical(path, error);
  return error ? fs::path(path).lexically_normal() : full;
}

bool inside(const fs::path& path, const fs::path& root) {
  auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  // A root given with a trailing slash ends in an empty part.
  return rootEnd == root.end() || (std::next(rootEnd) == root.end() && rootEnd->empty());
}

bool plainName(const std::string& name) {
  return name != "." && name != ".." && std::none_of(name.begin(), name.end(), [](unsigned char c) {
           return c == '/' || c < 0x20 || c == 0x7f;
         });
}

}  // namespace

bool underRoots(const std::string& path, const std::vector<std::string>& roots) {
  if (roots.empty()) return true;
  fs::path place = resolved(path);
  return std::any_of(roots.begin(), roots.end(),
                     [&](const std::string& root) { return inside(place, resolved(root)); });
}

std::optional<std::string> refusedJob(const JobRecord& job,
                                      const std::vector<std::string>& readFiles,
                                      const std::vector<std::string>& roots) {
  if (!job.outputName.empty() && !plainName(job.outputName))
    return "the job's output name is not a plain file name: " + job.outputName;
  auto check = [&](const char* what, const std::string& path) -> std::optional<std::string> {
    if (!fs::path(path).is_absolute())
      return std::string("the job's ") + what + " is not an absolute path: " + path;
    if (!underRoots(path, roots))
      return std::string("the job's ") + what + " " + path +
             " is outside the folders this worker may use (--allow)";
    return std::nullopt;
  };
  if (auto why = check("source", job.source)) return why;
  if (!job.outputFolder.empty()) {
    if (auto why = check("output folder", job.outputFolder)) return why;
  }
  // Only roots make an added file's place matter: without them it is read
  // as given, as `convert --add` reads it.
  for (const std::string& file : roots.empty() ? std::vector<std::string>() : readFiles) {
    if (auto why = check("added file", file)) return why;
  }
  return std::nullopt;
}

}  // namespace vexa::hosts
