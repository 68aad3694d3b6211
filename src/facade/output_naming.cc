#include "facade/output_naming.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

namespace vexa {

bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string outputBaseName(const std::string& location, const std::string& base,
                           const std::string& ext, const std::string& source) {
  std::string candidate = location + "/" + base + "." + ext;
  return sameFile(candidate, source) ? base + "-1" : base;
}

std::string partialPathFor(const std::string& finalPath) {
  std::filesystem::path path(finalPath);
  std::string stem = path.stem().string();
  std::string ext = path.extension().string();
  std::string folder = path.has_parent_path() ? path.parent_path().string() + "/" : "";
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (;;) {
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kLetters[random() % (sizeof(kLetters) - 1)];
    std::string candidate = folder + stem + ".vexa-partial-" + suffix + ext;
    // Only a file that is there calls for another name. Any other answer
    // (the folder is missing, is no folder or cannot be searched) is the
    // same for every name; the tool then reports that it cannot write.
    struct stat info;
    if (::lstat(candidate.c_str(), &info) != 0) return candidate;
  }
}

bool moveFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  std::string partial = partialPathFor(to);
  std::error_code error;
  if (!std::filesystem::copy_file(from, partial, error)) {
    ::unlink(partial.c_str());
    return false;
  }
  if (::rename(partial.c_str(), to.c_str()) != 0) {
    ::unlink(partial.c_str());
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

std::string makeConversionFolder(const std::string& temp) {
  std::string pattern = temp + "/conversion-XXXXXX";
  if (!::mkdtemp(pattern.data())) return std::string();
  return pattern;
}

bool createNamedPipe(const std::string& path) {
  ::unlink(path.c_str());
  return ::mkfifo(path.c_str(), 0600) == 0;
}

}  // namespace vexa
