#include "conversion/quantities.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/diagnostics.h"

namespace vexa {
namespace {

// The number at the start of text and the unit after it; false when text
// does not start with a plain decimal number (no sign, no exponent).
bool splitNumber(const std::string& text, double& number, std::string& unit) {
  size_t end = 0;
  bool digits = false, point = false;
  for (; end < text.size(); ++end) {
    char c = text[end];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  number = std::strtod(text.substr(0, end).c_str(), nullptr);
  unit = text.substr(end);
  return std::isfinite(number);
}

// The factor of a prefix letter: K 10^3 ... T 10^12, or 2^10 ... 2^40
// when `binary`; 0 for any other letter.
double prefixFactor(char letter, bool binary) {
  const char* letters = "KMGT";
  const char* at = std::strchr(letters, letter >= 'a' ? letter - 'a' + 'A' : letter);
  if (!at || letter == '\0') return 0;
  int power = static_cast<int>(at - letters) + 1;
  return binary ? std::ldexp(1.0, 10 * power) : std::pow(1000.0, power);
}

}  // namespace

std::optional<double> parseByteSize(const std::string& text) {
  double number = 0;
  std::string unit;
  if (!splitNumber(text, number, unit)) return std::nullopt;
  double factor = 1;
  if (!unit.empty() && unit != "B") {
    bool binary = unit.size() >= 2 && unit[1] == 'i';
    std::string rest = unit.substr(binary ? 2 : 1);
    if (rest != "" && rest != "B") return std::nullopt;
    if (binary && rest.empty()) return std::nullopt;  // "4Gi" is no size
    factor = prefixFactor(unit[0], binary);
    if (factor == 0) return std::nullopt;
  }
  double bytes = number * factor;
  if (bytes < 1 || bytes > 1e15) return std::nullopt;
  return bytes;
}

std::optional<double> parseBitRate(const std::string& text) {
  double number = 0;
  std::string unit;
  if (!splitNumber(text, number, unit)) return std::nullopt;
  double factor = 1;
  size_t at = 0;
  if (!unit.empty() && unit[0] != 'b') {
    factor = prefixFactor(unit[0], false);
    if (factor == 0) return std::nullopt;
    at = 1;
  }
  std::string rest = unit.substr(at);
  if (rest != "" && rest != "bit/s" && rest != "bps" && rest != "b") return std::nullopt;
  double bits = number * factor;
  if (bits < 1 || bits > 1e10) return std::nullopt;
  return bits;
}

std::string byteSizeText(double bytes) {
  const char* units[] = {"", "K", "M", "G", "T"};
  int unit = 0;
  double value = std::ceil(bytes);
  while (value >= 1000 && unit < 4) {
    value /= 1000;
    ++unit;
  }
  // Three figures at most, the last rounded up.
  double scale = value >= 100 ? 1 : value >= 10 ? 10 : 100;
  value = std::ceil(value * scale - 1e-9) / scale;
  return formatString("%g%s", value, units[unit]);
}

std::string bitRateText(double bits) { return formatString("%.0f kbit/s", bits / 1000); }

}  // namespace vexa
