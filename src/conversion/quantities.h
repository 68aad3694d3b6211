// Sizes and bit rates as people write them on a command line: "700M",
// "4.7G", "2500k", "2.5M". K, M, G and T count in thousands, as disc and
// card makers do (a 4.7G DVD holds 4.7 billion bytes); KiB, MiB, GiB and
// TiB count in 1024s.
#pragma once

#include <optional>
#include <string>

namespace vexa {

// Bytes of "700M", "4.7G", "1500000", "700MiB", "700MB"; none for anything
// else, a size that is not positive or one past a petabyte.
std::optional<double> parseByteSize(const std::string& text);
// Bits per second of "2500k", "2.5M", "800000", "2.5Mbit/s"; none for
// anything else, a rate that is not positive or one past 10 Gbit/s.
std::optional<double> parseBitRate(const std::string& text);
// A size for people: "1.31M", "700M", "4.7G", "950K", rounded up so that
// the size named is never less than the one meant.
std::string byteSizeText(double bytes);
// A rate for people: "1234 kbit/s".
std::string bitRateText(double bits);

}  // namespace vexa
