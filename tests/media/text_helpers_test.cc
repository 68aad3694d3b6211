/*
 * Pins down the edge cases of the small string helpers: trimming, character tests, number
 * conversion, file extensions and name matching. Each test stands alone and calls the helpers
 * directly on literal text.
 */
#include "media/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace vexa {
namespace {

TEST(TextHelpers, Trim) {
  struct Case {
    const char* name;
    std::string text, expected;
  } cases[] = {
      {"only blanks", " \t\r\n \n", ""},
      {"both ends", " a b \n", "a b"},
      {"inner kept", "a \t b", "a \t b"},
      {"empty", "", ""},
      {"vertical tab is not trimmed", "\va\v", "\va\v"},
  };
  for (const Case& c : cases) {
    // trim edits its argument in place and the table is const, so it works on a copy.
    std::string text = c.text;
    trim(text);
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

TEST(TextHelpers, CharacterTests) {
  struct Case {
    const char* text;
    bool isDouble, isInteger;
  } cases[] = {
      {"", false, false},   {"12", true, true},    {"1.2.3", true, false}, {".", true, false},
      {"-3", false, false}, {"1e5", false, false}, {" 1", false, false},   {"007", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isDouble(c.text), c.isDouble) << "isDouble '" << c.text << "'";
    EXPECT_EQ(isInteger(c.text), c.isInteger) << "isInteger '" << c.text << "'";
    EXPECT_EQ(isLong(c.text), c.isInteger) << "isLong '" << c.text << "'";
  }
}

// Leading blanks are skipped, the longest number at the front is read and the rest ignored; no
// number gives 0. The integer versions stop at a point or exponent, so "1e3" is 1000 as a double
// but 1 as an int. A value out of range gives 0 rather than the nearest limit: 3221225472 is 0 as
// an int and exact as a long long.
TEST(TextHelpers, LeadingNumbers) {
  struct Case {
    const char* text;
    double d;
    int i;
    long long l;
  } cases[] = {
      {"abc", 0, 0, 0},
      {"12 of 14", 12, 12, 12},
      {"3/12", 3, 3, 3},
      {"  -7.5x", -7.5, -7, -7},
      {"+4", 4, 4, 4},
      {"23.976", 23.976, 23, 23},
      {"1e3", 1000, 1, 1},
      {".5", 0.5, 0, 0},
      {"3221225472", 3221225472.0, 0, 3221225472LL},
      {"-2147483648", -2147483648.0, -2147483647 - 1, -2147483648LL},
      {"99999999999999999999", 1e20, 0, 0},
      {"inf", 0, 0, 0},
      {"nan", 0, 0, 0},
      {"-", 0, 0, 0},
      {".", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(toDouble(c.text), c.d) << "toDouble '" << c.text << "'";
    EXPECT_EQ(toInteger(c.text), c.i) << "toInteger '" << c.text << "'";
    EXPECT_EQ(toLong(c.text), c.l) << "toLong '" << c.text << "'";
  }
}

// The result is what follows the last dot of the whole string, lower-cased, with no regard to
// slashes.
TEST(TextHelpers, ContainerType) {
  EXPECT_EQ(getContainerType("/Movies/Clip.MP4"), "mp4");
  EXPECT_EQ(getContainerType("/a.b/file"), "b/file");
  EXPECT_EQ(getContainerType("README"), "");
  EXPECT_EQ(getContainerType("name."), "");
}

// "Title" and "ARTIST" are lower-cased, "Comment" keeps its case, and only whole names match.
TEST(TextHelpers, MetaNames) {
  EXPECT_EQ(parseMetaName("Title"), "title");
  EXPECT_EQ(parseMetaName("ARTIST"), "artist");
  EXPECT_EQ(parseMetaName("Comment"), "Comment");
  EXPECT_EQ(parseMetaName("titles"), "titles");
  EXPECT_TRUE(matchName("Frame RATE", "frame rate"));
  EXPECT_FALSE(matchName("frame rate", "frame rates"));
}

}  // namespace
}  // namespace vexa
