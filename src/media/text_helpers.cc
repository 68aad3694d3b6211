/*
 * Trims, splits, checks and converts text, keeping no state between calls. The number conversions
 * share one step that skips blanks and a sign, then leave the digits to std::from_chars, which
 * neither throws nor follows the locale. Text that does not convert gives 0, so a caller that must
 * tell a real 0 from a failure has to check the text itself. The checks are stricter than the
 * conversions: they accept no blanks or sign.
 */
#include "media/text_helpers.h"

#include <cctype>
#include <charconv>
#include <cstddef>

namespace vexa {

namespace {

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Skips leading white space and an optional sign; answers where the number
// proper starts and whether it is negative.
size_t skipToNumber(const std::string& text, bool& negative) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  return i;
}

// Text after the digits is ignored, and a value out of range gives 0, not the nearest limit: as
// int, "42 kb" gives 42 and "3000000000" gives 0.
template <typename T>
T toIntegral(const std::string& text) {
  bool negative;
  size_t start = skipToNumber(text, negative);
  if (start >= text.size() || !isDigit(text[start])) return 0;
  // Parse with the sign attached so that the type's minimum still fits.
  std::string digits = negative ? "-" : "";
  size_t end = start;
  while (end < text.size() && isDigit(text[end])) ++end;
  digits.append(text, start, end - start);
  T value = 0;
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return result.ec == std::errc() ? value : 0;
}

}  // namespace

void trim(std::string& text) {
  size_t end = text.size();
  while (end > 0 && isTrimmed(text[end - 1])) --end;
  // Bounded by end, so text of blanks alone stops at start == end and becomes empty.
  size_t start = 0;
  while (start < end && isTrimmed(text[start])) ++start;
  text = text.substr(start, end - start);
}

void forEachTrimmedLine(const std::string& text, const std::function<void(std::string&)>& visit) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t newline = text.find('\n', start);
    if (newline == std::string::npos) newline = text.size();
    std::string line = text.substr(start, newline - start);
    // After the last line this is size + 1, which ends the loop; without the + 1 the same end
    // would be found forever.
    start = newline + 1;
    trim(line);
    if (!line.empty()) visit(line);
  }
}

bool isDouble(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isDigit(c) && c != '.') return false;
  }
  return true;
}

// Length is not limited, so true does not promise that the value fits an int.
bool isInteger(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

bool isLong(const std::string& text) { return isInteger(text); }

double toDouble(const std::string& text) {
  bool negative;
  size_t start = skipToNumber(text, negative);
  // Only decimal forms: from_chars would also take "inf" and "nan".
  bool digitFirst = start < text.size() && isDigit(text[start]);
  bool pointFirst = start + 1 < text.size() && text[start] == '.' && isDigit(text[start + 1]);
  if (!digitFirst && !pointFirst) return 0;
  double value = 0;
  // The sign is already skipped because from_chars refuses a leading '+'; reading stops at the
  // first character that does not fit, so "-1.5x" gives -1.5.
  auto result = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (result.ec != std::errc()) return 0;
  return negative ? -value : value;
}

int toInteger(const std::string& text) { return toIntegral<int>(text); }

long long toLong(const std::string& text) { return toIntegral<long long>(text); }

std::string getContainerType(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return "";
  std::string type = path.substr(dot + 1);
  for (char& c : type) c = lowerAscii(c);
  return type;
}

std::string parseMetaName(const std::string& name) {
  for (const char* word : {"artist", "album", "title", "track"}) {
    // Returns the lower-case word, not the caller's spelling: "ARTIST" gives "artist", while an
    // unlisted name keeps its case.
    if (matchName(name, word)) return word;
  }
  return name;
}

bool matchName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace vexa
