/*
 * Turns measured frame rates into exact fractions and fits them under a limit. limitedFrameRate
 * makes the source exact, tries whole divisors, then falls back to the table. That last scan needs
 * kStandardRates in ascending order.
 */
#include "conversion/frame_rate.h"

#include <cmath>
#include <numeric>

#include "base/diagnostics.h"

namespace vexa {

namespace {

// The rates players and encoders are made for, lowest first.
const FrameRate kStandardRates[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001}, {30, 1},
                                    {48, 1},       {50, 1}, {60000, 1001}, {60, 1}};

bool isStandard(const FrameRate& rate) {
  for (const FrameRate& standard : kStandardRates) {
    if (standard.num == rate.num && standard.den == rate.den) return true;
  }
  return false;
}

// A little above the rounding of reported rates ("23.98" for 23.976...).
constexpr double kTolerance = 0.006;

}  // namespace

std::string FrameRate::text() const {
  if (den == 1) return formatString("%ld", num);
  return formatString("%ld/%ld", num, den);
}

FrameRate exactFrameRate(double reported) {
  // The negated comparison also catches NaN; such input gives 0/1.
  if (!(reported > 0) || !std::isfinite(reported)) return {0, 1};
  double whole = std::round(reported);
  if (std::fabs(reported - whole) < 0.001) return {static_cast<long>(whole), 1};
  double ntsc = std::round(reported * 1.001);
  // For 29.97, ntsc is 30 and 30000/1001 lies about 0.00003 away, so the result is 30000/1001.
  if (std::fabs(reported - ntsc * 1000 / 1001) < kTolerance) {
    return {static_cast<long>(ntsc) * 1000, 1001};
  }
  // 12.5 becomes 12500/1000, and the common divisor 500 reduces it to 25/2.
  long num = std::lround(reported * 1000);
  long divisor = std::gcd(num, 1000L);
  return {num / divisor, 1000 / divisor};
}

FrameRate limitedFrameRate(double source, double limit) {
  FrameRate exact = exactFrameRate(source);
  if (!(limit > 0) || exact.value() <= limit + 1e-9) return exact;
  for (long divisor = 2; divisor <= 16; ++divisor) {
    FrameRate divided = exactFrameRate(exact.value() / divisor);
    if (divided.value() > limit + 1e-9) continue;
    if (isStandard(divided)) return divided;
    // Only the first divisor within the limit counts: 60 under 25 gives 20 at divisor 3, not
    // standard, so the table supplies 25.
    break;
  }
  FrameRate best{0, 1};
  for (const FrameRate& standard : kStandardRates) {
    if (standard.value() <= limit + 1e-9) best = standard;
  }
  return best.num ? best : exactFrameRate(limit);
}

}  // namespace vexa
