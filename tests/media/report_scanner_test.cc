/*
 * Checks scanText against the C library's sscanf. The first three tests give both the same pattern
 * and text, compare the number of items read, then compare the items themselves up to that number.
 * The last test uses fixed expectations for what sscanf cannot serve as a reference for: fields of
 * any length, overflow, mismatched targets and the position where reading stopped.
 */
#include "media/report_scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace vexa {
namespace {

// The scanner must read what sscanf reads; sscanf with generous buffers is
// the reference here (its EOF result counts as 0 items).
int reference(int n) { return n < 0 ? 0 : n; }

// A %[ field needs at least one character, so "Video:, yuv420p" reads 0 items. %s stops only at
// white space: "aac (LC) (mp4a / 0x40)" gives "aac" and "LC)", then stops at 2 because "(" is not
// the "/" expected. In "%[]x]y" the first "]" belongs to the set, so the field is "]]xx".
TEST(ReportScanner, TextFieldsMatchSscanf) {
  struct Case {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"Video: %[^,], %[^,], %[^,]", "Video: h264 (High), yuv420p, 1920x1080 [SAR 1:1 DAR 16:9]"},
      {"Video: %[^,], %[^,], %[^,]", "Video: h264"},
      {"Video: %[^,], %[^,], %[^,]", "Video:, yuv420p"},
      {"Video: %[^,], %[^,], %[^,]", "Audio: aac"},
      {"Video: %[^,], %[^,], %[^,]", ""},
      {"%s (%s / %s)", "aac (mp4a / 0x40)"},
      {"%s (%s / %s)", "aac (LC) (mp4a / 0x40)"},
      {"%s (%s / %s)", "   aac   (mp4a/0x40)"},
      {"%s (%s / %s)", "\t"},
      {"(%[^)])", "(eng)"},
      {"(%[^)])", "()"},
      {"(%[^)])", "(eng"},
      {"%[]x]y", "]]xxy"},
  };
  for (const auto& c : cases) {
    // Each buffer is larger than any text in the table, so the unbounded sscanf fields cannot
    // overrun it.
    char b[3][256] = {};
    int expected = reference(std::sscanf(c.text, c.pattern, b[0], b[1], b[2]));
    std::string s[3];
    int got = scanText(c.text, c.pattern, {&s[0], &s[1], &s[2]});
    EXPECT_EQ(got, expected) << c.pattern << " on '" << c.text << "'";
    // Items past the expected count were not read, so they are not compared.
    for (int i = 0; i < expected; ++i) {
      EXPECT_EQ(s[i], b[i]) << c.pattern << " on '" << c.text << "' item " << i;
    }
  }
}

// %d skips blanks before a number, but a literal in the pattern does not: the last text yields 12,
// 34 and 1, then stops at the blank before ":".
TEST(ReportScanner, NumbersMatchSscanf) {
  struct Case {
    const char* text;
  } cases[] = {
      {"1920x1080 [SAR 1:1 DAR 16:9]"},
      {"1920x1080 [PAR 1:1 DAR 16:9]"},
      {"1920x1080"},
      {"-3x+4 [SAR 0:0 DAR 1:2]"},
      {"x1080"},
      {"  12x 34 [SAR 1 :1 DAR"},
  };
  for (const auto& c : cases) {
    const char* pattern = "%dx%d [SAR %d:%d DAR %d:%d]";
    int e[6] = {}, g[6] = {};
    int expected =
        reference(std::sscanf(c.text, pattern, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5]));
    int got = scanText(c.text, pattern, {&g[0], &g[1], &g[2], &g[3], &g[4], &g[5]});
    EXPECT_EQ(got, expected) << "'" << c.text << "'";
    for (int i = 0; i < expected; ++i) EXPECT_EQ(g[i], e[i]) << "'" << c.text << "' item " << i;
  }
}

// The first text stops at "start" after three items, the second reads all five. %f fills a float
// and %lf a double, so the scanner has to store through the right type.
TEST(ReportScanner, FloatsMatchSscanf) {
  struct Case {
    const char* text;
  } cases[] = {
      {"01:02:03.50, start: 0.000000, bitrate: 1500 kb/s"},
      {"00:00:10.00, bitrate: 256 kb/s"},
      {"N/A, start: 0.000000, bitrate: N/A"},
      {"1:2:.5, bitrate: -1e3 x"},
      {"1:2:3, bitrate: 0x10 kb/s"},
  };
  for (const auto& c : cases) {
    const char* pattern = "%d:%d:%f, bitrate: %lf %s";
    int eh = 0, em = 0, gh = 0, gm = 0;
    float es = 0, gs = 0;
    double eb = 0, gb = 0;
    char eu[64] = {};
    std::string gu;
    int expected = reference(std::sscanf(c.text, pattern, &eh, &em, &es, &eb, eu));
    int got = scanText(c.text, pattern, {&gh, &gm, &gs, &gb, &gu});
    EXPECT_EQ(got, expected) << "'" << c.text << "'";
    // Items are compared only when sscanf read them; the count itself was checked above.
    if (expected >= 3) {
      EXPECT_EQ(gh, eh) << c.text;
      EXPECT_EQ(gm, em) << c.text;
      EXPECT_EQ(gs, es) << c.text;
    }
    if (expected >= 4) {
      EXPECT_EQ(gb, eb) << c.text;
    }
    if (expected >= 5) {
      EXPECT_EQ(gu, eu) << c.text;
    }
  }
}

TEST(ReportScanner, FieldsOfAnyLengthAndWhereReadingStopped) {
  std::string longField(100000, 'a');
  std::string field;
  int number = 0;
  size_t end = 0;
  EXPECT_EQ(scanText("Video: " + longField + ", x", "Video: %[^,]", {&field}), 1);
  EXPECT_EQ(field, longField);
  // "Stream #0." is 10 characters and "12" two more, so end is 12, the index of the "[".
  EXPECT_EQ(scanText("Stream #0.12[0x3](eng)", "Stream #0.%d", {&number}, &end), 1);
  EXPECT_EQ(number, 12);
  EXPECT_EQ(end, 12u);
  // Too large for an int, which is undefined for sscanf, so the result is fixed here: the largest
  // int.
  EXPECT_EQ(scanText("99999999999", "%d", {&number}), 1) << "saturates instead of overflowing";
  EXPECT_EQ(number, 2147483647);
  EXPECT_EQ(scanText("12", "%d", {&field}), 0) << "a target of the wrong kind stops";
  EXPECT_EQ(scanText("12 13", "%d %d", {&number}), 1) << "too few targets stops";
}

}  // namespace
}  // namespace vexa
