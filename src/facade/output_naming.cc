/*
 * Builds output paths, keeps an output off its own source, moves results into place and makes
 * temporary folders and pipes. moveFile and the two creators report failure by false or an empty
 * string.
 */
#include "facade/output_naming.h"

#include "base/rename_no_replace.h"
#include "vexa/partial_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace vexa {

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa, sb;
  // A path that cannot be examined matches nothing, so an output not yet written does not clash.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string outputBaseName(const std::string& location, const std::string& base,
                           const std::string& ext, const std::string& source) {
  std::string candidate = joinPath(location, base + "." + ext);
  // Converting /v/clip.mp4 to mp4 inside /v gives "clip-1"; another extension normally keeps
  // "clip".
  return sameFile(candidate, source) ? base + "-1" : base;
}

bool moveFile(const std::string& from, const std::string& to, bool replace) {
  int moved =
      replace ? ::rename(from.c_str(), to.c_str()) : renameNoReplace(from.c_str(), to.c_str());
  if (moved == 0) return true;
  // Only a move across file systems is worth copying; other errors, an existing `to` included, end
  // here.
  if (errno != EXDEV) return false;
  std::filesystem::path target(to);
  std::string why;
  std::unique_ptr<PartialOutput> partial =
      PartialOutput::create(target.has_parent_path() ? target.parent_path().string() : ".",
                            target.filename().string(), &why);
  if (!partial) return false;
  std::error_code error;
  // The source is unlinked only after the commit succeeds, so a failed copy loses nothing.
  if (!std::filesystem::copy_file(from, partial->path(), error) || !partial->commit(replace))
    return false;
  ::unlink(from.c_str());
  return true;
}

std::string makeConversionFolder(const std::string& temp) {
  if (temp.empty()) return std::string();  // no private temporary folder
  std::string pattern = temp + "/conversion-XXXXXX";
  // mkdtemp fills in the X's in place, so `pattern` then holds the folder's real name.
  if (!::mkdtemp(pattern.data())) return std::string();
  return pattern;
}

bool createNamedPipe(const std::string& path) {
  ::unlink(path.c_str());
  return ::mkfifo(path.c_str(), 0600) == 0;
}

}  // namespace vexa
