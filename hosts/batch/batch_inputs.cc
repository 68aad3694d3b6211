// Walking the folders of a batch.
#include "hosts/batch/batch_inputs.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vexa::hosts {
namespace fs = std::filesystem;

namespace {

bool matchesAny(const std::vector<std::string>& patterns, const std::string& relativePath) {
  std::string name = fs::path(relativePath).filename().string();
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0 ||
           ::fnmatch(pattern.c_str(), relativePath.c_str(), FNM_PATHNAME) == 0;
  });
}

// True when `path` is `root` or lies below it (both canonical).
bool inside(const fs::path& path, const fs::path& root) {
  // Compares whole path components, not characters, so /media/films2 does not count as lying
  // inside /media/films.
  auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end();
}

void walk(const std::string& folder, const InputFilter& filter,
          const std::vector<fs::path>& outputFolders, InputList& list) {
  std::error_code error;
  fs::path root = fs::canonical(folder, error);
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error),
      end;
  // With skip_permission_denied an unreadable folder yields an empty walk and no error, so
  // access() is asked as well; errno is used only when the iterator gave no error of its own.
  if (error || ::access(folder.c_str(), R_OK | X_OK) != 0) {
    if (!error) error.assign(errno, std::generic_category());
    list.problems.push_back({folder, "cannot read the folder: " + error.message()});
    return;
  }
  std::vector<BatchInput> found;
  for (; it != end; it.increment(error)) {
    if (error) {
      list.problems.push_back({folder, "cannot walk the folder: " + error.message()});
      break;
    }
    const fs::directory_entry& entry = *it;
    // Purely lexical, from the folder as given: for /in, the entry /in/season1/a.mov gives
    // season1/a.mov, and its parent path season1 becomes the output subfolder.
    fs::path relative = entry.path().lexically_relative(folder);
    if (entry.is_symlink(error)) {
      // Both sides are canonical here, so a link cannot pass by its spelling. A target that cannot
      // be resolved takes the same branch.
      fs::path target = fs::canonical(entry.path(), error);
      if (error || !inside(target, root)) {
        list.skipped.push_back({entry.path().string(), "a symbolic link out of " + folder});
        error.clear();
        continue;
      }
      if (fs::is_directory(target, error)) continue;  // its files are walked where they are
    }
    if (entry.is_directory(error)) {
      // outputFolders holds canonical paths, so the entry is made canonical too. Without
      // disable_recursion_pending the next increment would still descend into the folder.
      if (std::find(outputFolders.begin(), outputFolders.end(),
                    fs::canonical(entry.path(), error)) != outputFolders.end()) {
        it.disable_recursion_pending();
        error.clear();
        continue;
      }
      // The iterator passes over folders it may not enter; say so.
      if (::access(entry.path().c_str(), R_OK | X_OK) != 0) {
        list.problems.push_back({entry.path().string(),
                                 std::string("cannot read the folder: ") + std::strerror(errno)});
        it.disable_recursion_pending();
      }
      continue;
    }
    // The filter comes before classifyFile, so files it leaves out are never opened. It sees files
    // only: a pattern naming just a folder does not prune that folder.
    if (!entry.is_regular_file(error) || !filter.takes(relative.string())) continue;
    FileKind kind = classifyFile(entry.path().string());
    if (kind == FileKind::Companion) {
      list.companions.push_back(entry.path().string());
    } else if (kind == FileKind::NotMedia) {
      list.notMedia.push_back(entry.path().string());
    } else {
      // stat follows links, so the device and inode are the target's, as in the later stat of
      // sourceSwapped.
      struct stat info;
      if (::stat(entry.path().c_str(), &info) != 0) continue;  // gone meanwhile
      found.push_back({entry.path().string(), relative.parent_path().string(), true, kind,
                       info.st_dev, info.st_ino});
    }
  }
  // Directory order is unspecified, so the result is sorted. Only this folder's finds are sorted
  // before they are appended, which keeps the inputs of earlier arguments in front.
  std::sort(found.begin(), found.end(),
            [](const BatchInput& a, const BatchInput& b) { return a.path < b.path; });
  std::sort(list.companions.begin(), list.companions.end());
  std::sort(list.notMedia.begin(), list.notMedia.end());
  list.inputs.insert(list.inputs.end(), found.begin(), found.end());
}

}  // namespace

// Identity is device plus inode: a file rewritten in place still passes, while one that is gone or
// replaced by a rename gives the reason.
std::optional<std::string> sourceSwapped(const BatchInput& input) {
  if (input.device == 0 && input.inode == 0) return std::nullopt;
  struct stat info;
  if (::stat(input.path.c_str(), &info) == 0 && info.st_dev == input.device &&
      info.st_ino == input.inode) {
    return std::nullopt;
  }
  return "not the file the folder walk found: replaced since (perhaps by a link out of the "
         "folder), so it is not read";
}

bool InputFilter::takes(const std::string& relativePath) const {
  if (!include.empty() && !matchesAny(include, relativePath)) return false;
  return !matchesAny(exclude, relativePath);
}

InputList collectInputs(const std::vector<std::string>& arguments, const InputFilter& filter,
                        const std::vector<std::string>& outputFolders) {
  InputList list;
  std::vector<fs::path> outputs;
  for (const std::string& folder : outputFolders) {
    std::error_code error;
    fs::path canonical = fs::canonical(folder, error);
    // An output folder that does not exist yet cannot be resolved and is dropped; it holds nothing
    // to walk into.
    if (!error) outputs.push_back(canonical);
  }
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (fs::is_directory(argument, error)) {
      walk(argument, filter, outputs, list);
    } else {
      // Anything that is not a folder lands here, even a path that does not exist. Device and
      // inode stay 0, so sourceSwapped lets it through.
      list.inputs.push_back({argument, "", false, FileKind::Unknown});
    }
  }
  return list;
}

}  // namespace vexa::hosts
