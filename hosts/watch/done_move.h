// The move of a converted source into the done folder (`watch
// --move-done`).
#pragma once

#include <optional>
#include <string>

namespace vexa::hosts {

// Moves `source` to `folder`/`subfolder`, keeping its name; a file already
// there of that name is never replaced. Across file systems the source is
// copied under a hidden name, flushed to the disk, given its name and only
// then removed: a full disk or a crash leaves neither a partial file under
// its name nor a source gone with no whole copy. None once moved; otherwise
// why not ("not moved: TARGET exists", "cannot move to TARGET: REASON"),
// the source then staying where it is.
std::optional<std::string> moveDoneSource(const std::string& source, const std::string& subfolder,
                                          const std::string& folder);

}  // namespace vexa::hosts
