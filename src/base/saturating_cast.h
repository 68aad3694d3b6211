// Whole numbers from doubles without undefined behaviour: a value past the
// type's range becomes the nearest end of it, NaN becomes 0. For numbers
// that come from reports, definitions or the host, which may hold anything.
#pragma once

#include <cmath>
#include <limits>

namespace vexa {

template <typename Int>
Int saturatingCast(double value) {
  using Limits = std::numeric_limits<Int>;
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(Limits::min())) return Limits::min();
  // max() may round up as a double (2^63 for 64 bits): >= keeps it in range.
  if (value >= static_cast<double>(Limits::max())) return Limits::max();
  return static_cast<Int>(value);
}

}  // namespace vexa
