#include "cli/override_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "cli/list_text.h"
#include "vexa/converter_interface.h"

namespace vexa::cli {
namespace {

struct NumberRange {
  const char* name;
  double lowest, highest;
  bool whole;
  const char* unit;
};

// Generous bounds: what some encoder takes, nothing that overflows the
// argument builder.
constexpr NumberRange kRanges[] = {
    {"channels", 1, 64, true, ""},
    {"samplerate", 8000, 384000, true, " Hz"},
    {"bits", 8000, 1536000, true, " bit/s"},
    {"fps", 1, 240, false, ""},
};
// Applies to each side of WIDTHxHEIGHT, so it stays out of kRanges, whose entries test the whole
// value.
constexpr NumberRange kSide = {"size", 2, 16384, true, ""};

// The whole of `text` as a finite number; none for anything else
// ("12abc", "inf", "nan", "").
std::optional<double> finiteNumber(const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reads "inf" and "nan" and stops at the first foreign character, so both the end and
  // finiteness are tested.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

bool inRange(const NumberRange& range, const std::string& text) {
  std::optional<double> value = finiteNumber(text);
  // Both bounds are included; with `whole`, 44100.5 is refused, while fps takes 23.976.
  return value && *value >= range.lowest && *value <= range.highest &&
         (!range.whole || *value == std::floor(*value));
}

std::string rangeText(const NumberRange& range) {
  char text[128];
  // %.15g keeps 1536000 in plain digits, where %g would print 1.536e+06.
  std::snprintf(text, sizeof text, "%s number from %.15g to %.15g%s", range.whole ? "a whole" : "a",
                range.lowest, range.highest, range.unit);
  return text;
}

// "unknown WHAT 'NAME' (accepted: a, b, c)" unless `names` holds NAME.
std::string unknownName(const char* what, const std::string& name,
                        const std::vector<std::string>& names) {
  if (std::find(names.begin(), names.end(), name) != names.end()) return "";
  return "unknown " + std::string(what) + " '" + name + "' (accepted: " + joinedList(names) + ")";
}

}  // namespace

std::string metadataProblem(const std::string& assignment) {
  // Any key: the output's container keeps the tags it can hold, and the
  // plan names those it cannot.
  size_t equals = assignment.find('=');
  if (equals == std::string::npos || equals == 0) return "";
  for (char c : assignment.substr(0, equals)) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return "a tag name holds no control characters";
    }
  }
  return "";
}

std::string overrideValueProblem(const std::string& assignment) {
  size_t equals = assignment.find('=');
  if (equals == std::string::npos || equals == 0) return "";
  std::string name = assignment.substr(0, equals);
  std::string value = assignment.substr(equals + 1);
  std::string unknown = unknownName("override", name, ConverterInterface::overrideNames());
  if (!unknown.empty()) return unknown;
  if (name == kSide.name) {
    // "1920x1080" splits at the first x; "1920x1080x2" fails, as "1080x2" is not entirely a
    // number.
    size_t x = value.find('x');
    if (x != std::string::npos && inRange(kSide, value.substr(0, x)) &&
        inRange(kSide, value.substr(x + 1))) {
      return "";
    }
    return "size must be WIDTHxHEIGHT, each " + rangeText(kSide);
  }
  for (const NumberRange& range : kRanges) {
    if (name == range.name && !inRange(range, value)) {
      return name + " must be " + rangeText(range);
    }
  }
  // Known names without a range pass with any value.
  return "";
}

}  // namespace vexa::cli
