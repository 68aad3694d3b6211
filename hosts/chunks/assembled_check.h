// The read-back of a joined file: it must be the film the unsplit
// conversion would have written, frame for frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vexa::hosts {

struct ExpectedVideo {
  size_t frames = 0;
  double seconds = 0.0;       // from the first frame's start to the last one's end
  double frameSeconds = 0.0;  // one frame
};

// Why the file at `path` does not decode, the streams `map` names ("0:v",
// "0:a"), stopping at the first error; none when it does ("stopped" when
// *cancel became true). A chunk's file and the rest are decoded so by the
// worker that wrote them, each beside the others, rather than all at once
// after the join.
std::optional<std::string> checkDecodes(const std::string& path, const std::string& map,
                                        const std::atomic<bool>* cancel);

// Why the file at `path`, joined from `chunkFiles` (each decoded already)
// and the rest, is not whole ("has 749 video frames, not 750"), none when
// it is: the planned frame count, the duration within one frame, audio
// starting within one frame of the video, and the video's decoder set-up
// (which the join takes from the first chunk) that of every chunk, so that
// its packets, copied from the chunks, decode in it as they did in them.
std::optional<std::string> checkAssembled(const std::string& path, const ExpectedVideo& expected,
                                          const std::vector<std::string>& chunkFiles);

}  // namespace vexa::hosts
