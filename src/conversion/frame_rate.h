// Frame rates as ffmpeg should be given them: exact rationals, so that
// 23.976 fps stays 24000/1001 instead of becoming 24 or 2997/125.
#pragma once

#include <string>

namespace vexa {

struct FrameRate {
  long num = 0;
  long den = 1;
  double value() const { return den ? static_cast<double>(num) / den : 0.0; }
  // "24000/1001", or "25" when the rate is whole.
  std::string text() const;
};

// The rate a reported value stands for: the NTSC family (23.976, 29.97,
// 59.94, ...) as N*1000/1001, whole rates as themselves, anything else at
// millisecond precision. Reports round these rates to two or three places.
FrameRate exactFrameRate(double reported);

// The output rate for a source under "at most `limit`" frames per second:
// the source's own rate when it is within the limit (a limit never raises a
// rate); else the source divided by the smallest whole number that brings it
// within the limit, when that is a standard rate (50 -> 25, 59.94 -> 29.97),
// so frames are dropped evenly; else the highest standard rate within the
// limit, or the limit itself when no standard rate is that low.
FrameRate limitedFrameRate(double source, double limit);

}  // namespace vexa
