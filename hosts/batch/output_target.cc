/*
 * Splits the typed output option and name into a folder and a base name, and creates a folder that
 * is missing. The option is first taken as a folder and reread as a file only when it passes all
 * the tests for one. A conflict gives an empty result with its message in `problem`.
 */
#include "hosts/batch/output_target.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace vexa::hosts {
namespace fs = std::filesystem;

namespace {

// `text` without a trailing ".EXTENSION" (any case); as it is otherwise.
std::string withoutExtension(const std::string& text, const std::string& extension) {
  std::string suffix = "." + extension;
  // Text that is nothing but the suffix stays whole, as an empty name would mean each source's
  // own. "film.MKV" with "mkv" is cut at 8 - 4 = 4, giving "film".
  if (extension.empty() || text.size() <= suffix.size()) return text;
  size_t at = text.size() - suffix.size();
  return ::strcasecmp(text.c_str() + at, suffix.c_str()) == 0 ? text.substr(0, at) : text;
}

}  // namespace

std::optional<OutputTarget> resolveOutputTarget(const std::string& option, const std::string& name,
                                                bool oneFile, const OutputExtensions& extensions,
                                                std::string& problem) {
  const std::string& extension = extensions.extension;
  OutputTarget target{option, withoutExtension(name, extension)};
  fs::path path(option);
  std::string typed = path.has_extension() ? path.extension().string().substr(1) : "";
  std::transform(typed.begin(), typed.end(), typed.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  std::error_code error;
  // back() needs a non-empty option, which a non-empty `typed` already proves. With the error
  // code, a path that does not exist counts as no folder instead of throwing.
  bool namesFile = oneFile && !typed.empty() && option.back() != '/' &&
                   extensions.known.contains(typed) && !fs::is_directory(path, error);
  if (!namesFile || extension.empty()) return target;
  if (::strcasecmp(typed.c_str(), extension.c_str()) != 0) {
    problem = "-o " + option + ": the " + extensions.destination + " destination writes ." +
              extension + " files; name the output " + (path.parent_path() / path.stem()).string() +
              "." + extension;
    return std::nullopt;
  }
  if (!name.empty()) {
    problem = "-o " + option + " names the output file already; leave out --name";
    return std::nullopt;
  }
  // A bare "film.mkv" becomes ".", since "" would send the output to the source's folder.
  target.folder = path.has_parent_path() ? path.parent_path().string() : ".";
  target.name = path.stem().string();
  return target;
}

std::optional<std::string> makeMissingFolder(const std::string& folder) {
  struct stat info;
  // lstat does not follow links, so even a dangling link counts as existing and is left alone.
  if (folder.empty() || ::lstat(folder.c_str(), &info) == 0) return std::nullopt;
  // A file where a parent should be (ENOTDIR) is said here too, before any
  // file is read.
  if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error) return std::nullopt;
  return "cannot make the output folder " + folder + ": " + error.message();
}

}  // namespace vexa::hosts
