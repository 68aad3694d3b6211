// The read-back of a joined file: it must be the film the unsplit
// conversion would have written, frame for frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

namespace vexa::hosts {

struct ExpectedVideo {
  size_t frames = 0;
  double seconds = 0.0;       // from the first frame's start to the last one's end
  double frameSeconds = 0.0;  // one frame
};

// Why the file at `path` is not whole ("has 749 video frames, not 750"),
// none when it is: the planned frame count, the duration within one frame,
// audio starting within one frame of the video, and a decode of every
// stream that stops at the first error.
std::optional<std::string> checkAssembled(const std::string& path, const ExpectedVideo& expected,
                                          const std::atomic<bool>* cancel);

}  // namespace vexa::hosts
