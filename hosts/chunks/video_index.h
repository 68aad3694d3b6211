// The frames of a source's first video stream as its container indexes
// them: every frame's time stamp and which frames are keyframes, read from
// the packets without decoding the pictures.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vexa::hosts {

struct VideoIndex {
  bool usable = false;
  std::string why;  // why the source cannot be split on it, when not usable
  long long timeBaseNum = 1, timeBaseDen = 1;  // of the stream's time stamps
  double fileStart = 0.0;                      // the container's start time, in seconds
  std::vector<long long> pts;                  // every frame, in display order
  std::vector<size_t> keyframes;               // indexes into pts, ascending, the first frame first

  double seconds(long long stamp) const {
    return static_cast<double>(stamp) * static_cast<double>(timeBaseNum) /
           static_cast<double>(timeBaseDen);
  }
  // The usual distance between two frames, in seconds (0 with one frame).
  double frameSeconds() const;
  // From the first frame's start to the last frame's end.
  double durationSeconds() const;
};

// Reads `source` with ffprobe (packets of the first video stream only).
// `passed`: descriptors ffprobe is given (`source` naming a held file's
// link, vexa/held_source.h).
VideoIndex readVideoIndex(const std::string& source, const std::vector<int>& passed = {});

// The index from ffprobe's compact output of stream time_base and packet
// pts and flags, and the format's start_time.
VideoIndex parseVideoIndex(const std::string& ffprobeOutput);

}  // namespace vexa::hosts
