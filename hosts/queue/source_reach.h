// Whether a worker can see a job's source at all on this machine.
#pragma once

#include <optional>
#include <string>

namespace vexa::hosts {

// "source not reachable on HOST" when the folder `source` is in cannot be
// searched here (the share is not mounted, or mounted elsewhere: see
// --path-map); none otherwise. A source whose folder is there but that is
// itself missing was removed: that is the job's own failure, not this.
std::optional<std::string> unreachableReason(const std::string& source);

// This machine's host name.
std::string hostName();

}  // namespace vexa::hosts
