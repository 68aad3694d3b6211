/*
 * Matches text against a small scanf-like pattern and stores the pieces in typed targets. scanText
 * walks the pattern and drives a Scanner, whose position moves forward as pieces match. Each
 * successful conversion uses up one target, and the first mismatch ends the scan. Targets filled
 * before that keep their values, so callers must check the returned count before using them.
 */
#include "media/report_scanner.h"

#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace vexa {

namespace {

// The cast matters: passing isspace a negative char, as bytes above 127 can be, is undefined.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Report numbers use '.', whatever locale the host process chose.
locale_t cLocale() {
  // Made once, on first use, and kept for the life of the process. Under a locale with a decimal
  // comma, plain strtod would read "23.976" as 23.
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

// A failed read leaves the position where it was, apart from white space already skipped. The
// viewed text must outlive the scanner.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  size_t position() const { return pos_; }
  bool atEnd() const { return pos_ >= text_.size(); }

  void skipSpace() {
    while (!atEnd() && isSpace(text_[pos_])) ++pos_;
  }

  bool literal(char c) {
    if (atEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool integer(int& out) {
    skipSpace();
    size_t i = pos_;
    bool negative = false;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) negative = text_[i++] == '-';
    size_t digitsStart = i;
    long long value = 0;
    // One past the largest int, which is the magnitude of the smallest. Digits beyond it are
    // consumed but no longer added, so the sum cannot overflow: "3000000000" gives 2147483647 and
    // "-3000000000" gives -2147483648.
    const long long limit = std::numeric_limits<int>::max() + 1LL;
    for (; i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; ++i) {
      if (value < limit) value = value * 10 + (text_[i] - '0');
    }
    // A sign without digits is no number, and the position stays before it.
    if (i == digitsStart) return false;
    if (value > limit) value = limit;
    value = negative ? -value : value;
    if (value > std::numeric_limits<int>::max()) value = std::numeric_limits<int>::max();
    out = static_cast<int>(value);
    pos_ = i;
    return true;
  }

  template <typename T>
  bool floating(T& out) {
    skipSpace();
    // strtod needs a terminated copy; take only the bytes a number can use.
    size_t i = pos_;
    while (i < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[i])) ||
                                text_[i] == '.' || text_[i] == '+' || text_[i] == '-')) {
      ++i;
    }
    std::string token(text_.substr(pos_, i - pos_));
    char* stop = nullptr;
    T value;
    // Parsing straight to float avoids rounding twice, first to double and then to float.
    if constexpr (std::is_same_v<T, float>) {
      value = strtof_l(token.c_str(), &stop, cLocale());
    } else {
      value = strtod_l(token.c_str(), &stop, cLocale());
    }
    if (stop == token.c_str()) return false;
    out = value;
    // Moves only past what was parsed: "25fps" is copied whole, but the position stops before the
    // "f".
    pos_ += static_cast<size_t>(stop - token.c_str());
    return true;
  }

  // Ends at white space only. With "%s / %s", "8 / 6" fills both targets, while "8/6" goes whole
  // into the first.
  bool word(std::string& out) {
    skipSpace();
    size_t i = pos_;
    while (i < text_.size() && !isSpace(text_[i])) ++i;
    if (i == pos_) return false;
    out.assign(text_.substr(pos_, i - pos_));
    pos_ = i;
    return true;
  }

  // Skips no white space first and needs at least one character. The set is a plain list, so '-'
  // stands for itself and forms no range.
  bool run(std::string_view set, bool negated, std::string& out) {
    size_t i = pos_;
    while (i < text_.size() && (set.find(text_[i]) != std::string_view::npos) != negated) ++i;
    if (i == pos_) return false;
    out.assign(text_.substr(pos_, i - pos_));
    pos_ = i;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

int scanText(std::string_view text, std::string_view pattern,
             std::initializer_list<ScanTarget> targets, size_t* end) {
  Scanner in(text);
  const ScanTarget* target = targets.begin();
  int stored = 0;
  auto finish = [&] {
    if (end) *end = in.position();
    return stored;
  };
  for (size_t p = 0; p < pattern.size(); ++p) {
    char c = pattern[p];
    if (isSpace(c)) {
      in.skipSpace();
      continue;
    }
    // "%%" and a lone '%' at the end of the pattern both match a literal percent sign.
    if (c != '%' || p + 1 >= pattern.size() || pattern[p + 1] == '%') {
      if (c == '%') ++p;
      if (!in.literal(c)) return finish();
      continue;
    }
    // Widths, '*' and length letters other than the one in "%lf" are not known; "%3d" ends the
    // scan at the '3'.
    char conversion = pattern[++p];
    if (conversion == 'l' && p + 1 < pattern.size() && pattern[p + 1] == 'f') {
      ++p;
      conversion = 'F';  // %lf
    }
    if (target == targets.end()) return finish();
    bool ok = false;
    if (conversion == 'd') {
      // get_if gives null when the target holds another pointer type, which ends the scan like a
      // mismatch.
      int* const* out = std::get_if<int*>(target);
      ok = out && in.integer(**out);
    } else if (conversion == 'f') {
      float* const* out = std::get_if<float*>(target);
      ok = out && in.floating(**out);
    } else if (conversion == 'F') {
      double* const* out = std::get_if<double*>(target);
      ok = out && in.floating(**out);
    } else if (conversion == 's') {
      std::string* const* out = std::get_if<std::string*>(target);
      ok = out && in.word(**out);
    } else if (conversion == '[') {
      size_t setStart = p + 1;
      bool negated = setStart < pattern.size() && pattern[setStart] == '^';
      if (negated) ++setStart;
      // A ']' right after the opening (or after '^') belongs to the set.
      size_t close = pattern.find(']', setStart < pattern.size() ? setStart + 1 : setStart);
      if (close == std::string_view::npos) return finish();
      std::string_view set = pattern.substr(setStart, close - setStart);
      p = close;
      std::string* const* out = std::get_if<std::string*>(target);
      ok = out && in.run(set, negated, **out);
    }
    if (!ok) return finish();
    ++target;
    ++stored;
  }
  return finish();
}

}  // namespace vexa
