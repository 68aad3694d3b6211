/*
 * Replaces a stretch of a file in one of two ways, chosen by whether anything follows the stretch.
 * At the end of the file the new bytes are written in place and any leftover is cut off. Elsewhere
 * the head, the new bytes and the tail go into a copy, which is then renamed over the original.
 * Failures come back as text, and a failed copy is removed.
 */
#include "media/file_splice.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vexa {

namespace {

std::string systemReason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Copies `count` bytes of `in` from `from` on to `out`.
bool copyBytes(std::ifstream& in, uint64_t from, uint64_t count, std::ofstream& out) {
  in.seekg(static_cast<std::streamoff>(from));
  std::string buffer(1 << 20, '\0');
  while (count > 0) {
    const auto chunk = static_cast<std::streamsize>(std::min<uint64_t>(count, buffer.size()));
    in.read(buffer.data(), chunk);
    // A short read means the file ended early, so the copy would be incomplete.
    if (in.gcount() != chunk) return false;
    out.write(buffer.data(), chunk);
    if (!out) return false;
    count -= static_cast<uint64_t>(chunk);
  }
  return true;
}

}  // namespace

std::string spliceFile(const std::string& path, uint64_t from, uint64_t to,
                       const std::string& bytes) {
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(path, error);
  if (error) return "cannot read " + path + ": " + error.message();
  // An empty stretch (`from` equal to `to`) is allowed and inserts. The check also keeps `size -
  // to` below from wrapping around.
  if (from > to || to > size) return "no such stretch of " + path;
  if (to == size) {
    // Opening for reading as well keeps the existing content, which output alone would truncate.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(from));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) return systemReason("cannot write", path);
    if (from + bytes.size() < size) std::filesystem::resize_file(path, from + bytes.size(), error);
    if (error) return "cannot write " + path + ": " + error.message();
    return "";
  }
  const std::string copy = path + ".tags";
  std::ifstream in(path, std::ios::binary);
  std::ofstream out(copy, std::ios::binary | std::ios::trunc);
  bool copied = in && out && copyBytes(in, 0, from, out);
  if (copied) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  copied = copied && out && copyBytes(in, to, size - to, out);
  out.close();
  if (!copied || !out) {
    // The reason is built before the removal, which could change errno.
    std::string why = systemReason("cannot write", copy);
    std::filesystem::remove(copy, error);
    return why;
  }
  std::filesystem::rename(copy, path, error);
  if (error) {
    std::string why = "cannot replace " + path + ": " + error.message();
    std::filesystem::remove(copy, error);
    return why;
  }
  return "";
}

}  // namespace vexa
