/*
 * Detects a full disk from the failure's text or the free space left, and measures later gains
 * against an earlier reading.
 */
#include "hosts/worker/disk_room.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>

namespace vexa::hosts {
namespace {

constexpr int64_t kMebibyte = 1 << 20;

}  // namespace

std::optional<int64_t> freeBytes(const std::string& folder) {
  struct statvfs info;
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

bool outOfRoom(const std::string& folder, const std::string& reason) {
  // A quota can run out while the file system still has free blocks, so the text is checked first.
  if (reason.find("No space left on device") != std::string::npos ||
      reason.find("Disk quota exceeded") != std::string::npos) {
    return true;
  }
  std::optional<int64_t> room = freeBytes(folder);
  return room && *room < kMebibyte;
}

bool roomMadeSince(const std::string& folder, int64_t roomAtFull) {
  std::optional<int64_t> room = freeBytes(folder);
  // The larger margin applies: from 0 bytes free it takes 1048576, from 100000000 it takes
  // 110000000.
  return room && *room >= roomAtFull + std::max(kMebibyte, roomAtFull / 10);
}

std::string roomText(int64_t bytes) {
  char text[32];
  // 1048575 gives "1048 kB", 1048576 gives "1.0 MB".
  if (bytes < kMebibyte) {
    std::snprintf(text, sizeof text, "%lld kB", static_cast<long long>(bytes / 1000));
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  }
  return text;
}

}  // namespace vexa::hosts
