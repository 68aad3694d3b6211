// Whether a failed conversion ran out of disk, and whether room was made
// since: a worker whose output disk is full puts the job back and waits,
// instead of failing job after job for want of room.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexa::hosts {

// Bytes a writer may still use on the file system of `folder`; none when
// it cannot be told.
std::optional<int64_t> freeBytes(const std::string& folder);

// A conversion that failed with `reason` ran out of room in `folder`: the
// reason says so, or less than a mebibyte is left there.
bool outOfRoom(const std::string& folder, const std::string& reason);

// Enough room was made in `folder` since `roomAtFull` bytes were free for
// another attempt to be worth it: a mebibyte more, or a tenth more.
bool roomMadeSince(const std::string& folder, int64_t roomAtFull);

// "1.5 MB", for the message that says how much is free.
std::string roomText(int64_t bytes);

}  // namespace vexa::hosts
