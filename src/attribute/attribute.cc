/*
 * Gives rule values their text, number and truth readings and compares them. A type that defines
 * no reading of its own takes the base one, so functions, parameters and wildcards all count as
 * 0.0. The comparisons settle those three types first, then try two texts as profiles through
 * isProfile, and otherwise fall back on text or number readings. Only == and < hold that logic;
 * the other four operators are built from them, so a change to those two carries over.
 */
#include "attribute/attribute.h"

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/c_number_format.h"

namespace vexa {

std::string VXAttribute::stringValue() const { return "??"; }
double VXAttribute::numberValue() const { return 0.0; }
bool VXAttribute::boolValue() const { return false; }

std::string VXAttributeNumber::stringValue() const {
  CNumberFormat format;
  char buffer[104];
  int size = std::snprintf(buffer, sizeof buffer, "%lf", value);
  if (size < 0) return std::string();
  // snprintf returns the length without the terminator, so equality already means a cut text. A
  // value with 96 digits before the point takes 96 + 7 = 103 characters and just fits; one digit
  // more takes the second path.
  if (static_cast<size_t>(size) < sizeof buffer)
    return std::string(buffer, static_cast<size_t>(size));
  // Outside the supported range (about 1e96 and up): print it whole anyway.
  std::string text(static_cast<size_t>(size), '\0');
  // The extra byte is the string's own terminator slot, which snprintf fills with the zero it
  // needs to write.
  std::snprintf(text.data(), text.size() + 1, "%lf", value);
  return text;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The longest leading decimal floating-point number after blanks, 0.0 when
// the text does not begin with one. atof/strtod alone would also take
// "inf", "nan" and hexadecimal forms, so a media text such as "Information"
// would read as infinity.
double leadingDecimal(const std::string& text) {
  size_t n = text.size(), i = 0;
  while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  size_t start = i;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  for (; i < n && isDigit(text[i]); ++i) ++digits;
  if (i < n && text[i] == '.') {
    for (++i; i < n && isDigit(text[i]); ++i) ++digits;
  }
  // A sign or a point alone is no number: "-" and "." both read as 0.0.
  if (digits == 0) return 0.0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent is scanned with a separate index and taken only when a digit follows. "2e3"
    // reads as 2000, while "2em" and "2e+" stop before the "e" and read as 2.
    size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < n && isDigit(text[j])) {
      while (j < n && isDigit(text[j])) ++j;
      i = j;
    }
  }
  return std::strtod(text.substr(start, i - start).c_str(), nullptr);
}

}  // namespace

double VXAttributeString::numberValue() const {
  // Stays in scope until the return, so it also spans the strtod call inside leadingDecimal.
  CNumberFormat format;
  int a = 0, b = 0;
  // Needs both numbers, but ignores what follows them: "1280x720p" gives 921600. "1280x" matches
  // only one and goes on to leadingDecimal, which gives 1280.
  if (std::sscanf(value.c_str(), "%dx%d", &a, &b) == 2) {
    // 32-bit signed product, wrapping as the original's int arithmetic does.
    uint32_t product = static_cast<uint32_t>(a) * static_cast<uint32_t>(b);
    return static_cast<double>(static_cast<int32_t>(product));
  }
  return leadingDecimal(value);
}

bool VXAttributeString::boolValue() const {
  return value == "true" || value == "TRUE" || value == "1" || value == "T";
}

VXAttributeFunction::VXAttributeFunction(std::string n, std::string arg)
    : VXAttribute(ATTR_FUNCTION), name(std::move(n)), args{std::move(arg)} {}

VXAttributeFunction::VXAttributeFunction(std::string n, std::string arg1, std::string arg2)
    : VXAttribute(ATTR_FUNCTION), name(std::move(n)), args{std::move(arg1), std::move(arg2)} {}

std::string VXAttributeFunction::stringValue() const {
  if (args.size() == 1) return name + "(" + args[0] + ")";
  return name + "(...)";
}

bool isProfile(const std::string& text, int& tier, double& level) {
  if (text.compare(0, 2, "@L") == 0) return false;
  CNumberFormat format;
  char profile[264];
  // The profile name is scanned into a fixed field of 264 bytes: a name of
  // more than 263 characters stops the scan before "@L" and is no profile.
  if (std::sscanf(text.c_str(), "%263[^@]@L%lf", profile, &level) < 2) return false;
  tier = 0;
  if (strncasecmp(profile, "base", 4) == 0) {
    tier = 1;
  } else if (strncasecmp(profile, "exte", 4) == 0) {
    tier = 2;
  } else if (strncasecmp(profile, "main", 4) == 0) {
    tier = 3;
  } else if (strncasecmp(profile, "high", 4) == 0) {
    tier = 4;
  }
  return true;
}

namespace {

bool isFunctionOrParameter(const VXAttribute& a) {
  return a.type == ATTR_FUNCTION || a.type == ATTR_PARAMETER;
}

}  // namespace

bool operator==(const VXAttribute& a, const VXAttribute& b) {
  // Tested before the wildcard, so a function or parameter does not even equal "*".
  if (isFunctionOrParameter(a)) return false;
  if (isFunctionOrParameter(b)) return false;
  if (b.type == ATTR_WILDCARD) return true;
  if (a.type == ATTR_WILDCARD) return true;
  if (a.type == ATTR_STRING && b.type == ATTR_STRING) {
    std::string right = b.stringValue();
    std::string left = a.stringValue();
    int leftTier = 0, rightTier = 0;
    double leftLevel = 0.0, rightLevel = 0.0;
    if (isProfile(left, leftTier, leftLevel) && isProfile(right, rightTier, rightLevel)) {
      return leftTier == rightTier && leftLevel == rightLevel;
    }
    return left == right;
  }
  // Reached when at least one side is not a text, so the number 30 equals the text "30.0".
  return a.numberValue() == b.numberValue();
}

bool operator<(const VXAttribute& a, const VXAttribute& b) {
  if (isFunctionOrParameter(a) || a.type == ATTR_WILDCARD) return false;
  if (isFunctionOrParameter(b) || b.type == ATTR_WILDCARD) return false;
  if (a.type == ATTR_STRING && b.type == ATTR_STRING) {
    int leftTier = 0, rightTier = 0;
    double leftLevel = 0.0, rightLevel = 0.0;
    if (isProfile(a.stringValue(), leftTier, leftLevel) &&
        isProfile(b.stringValue(), rightTier, rightLevel)) {
      if (leftTier > rightTier) return false;
      return leftLevel < rightLevel;
    }
  }
  // Texts that are not both profiles are ordered by number, not alphabetically: "640x480" is below
  // "1280x720" because 307200 < 921600.
  return a.numberValue() < b.numberValue();
}

bool operator!=(const VXAttribute& a, const VXAttribute& b) { return !(a == b); }
bool operator>=(const VXAttribute& a, const VXAttribute& b) { return !(a < b); }
// A wildcard is never below anything but equals any plain value, so <= and >= hold for it while <
// and > do not.
bool operator<=(const VXAttribute& a, const VXAttribute& b) { return (a < b) || (a == b); }
bool operator>(const VXAttribute& a, const VXAttribute& b) { return !(a <= b); }

}  // namespace vexa
