/*
 * Pins how attribute values compare with each other, how they read as text, number and truth, how
 * profile strings are parsed, and how the attribute map stores and prints them. The comparison
 * table holds factories instead of objects, and its loop builds both operands of a row just before
 * applying the six operators to them. The other tests build their values in place and check them
 * directly or through short tables. They share no state, so they can run in any order; the locale
 * test alone works under a changed process setting, confined to an inner block.
 */
#include "attribute/attribute.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "attribute/attribute_map.h"
#include "support/comma_locale.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using Make = std::function<VXAttributePtr()>;

// Returns a recipe, not an attribute: the object is made when the table loop calls it. The value
// is captured by copy because the parameter is gone by then.
Make num(double v) {
  return [v] { return std::make_shared<VXAttributeNumber>(v); };
}
// The copy matters here: a literal passed in becomes a temporary string that dies before the loop
// runs, so capturing by reference would dangle.
Make str(const std::string& t) {
  return [t] { return std::make_shared<VXAttributeString>(t); };
}
Make fn1(const std::string& n, const std::string& a) {
  return [n, a] { return std::make_shared<VXAttributeFunction>(n, a); };
}
Make fn2(const std::string& n, const std::string& a, const std::string& b) {
  return [n, a, b] { return std::make_shared<VXAttributeFunction>(n, a, b); };
}
Make param(const std::string& n) {
  return [n] { return std::make_shared<VXAttributeParameter>(n); };
}
Make wild() {
  return [] { return std::make_shared<VXAttributeWildcard>(); };
}

// The six comparisons, left operand the media value, right the
// rule value, as one table.
struct ComparisonRow {
  // Shown through SCOPED_TRACE when a check in the row fails, so it should identify the row by
  // itself.
  const char* what;
  Make left, right;
  // Spelled out per operator although, in these rows, ne is the opposite of eq, ge of lt and gt of
  // le. An operator that breaks this pairing then fails in its own column.
  bool eq, ne, lt, ge, le, gt;
};

TEST(AttributeComparison, TruthTable) {
  // clang-format off
  const std::vector<ComparisonRow> rows = {
      // what                                left                 right                ==     !=     <      >=     <=     >
      {"equal numbers", num(25), num(25), true, false, false, true, true, false},
      {"smaller number", num(25), num(30), false, true, true, false, true, false},
      {"greater number", num(30), num(25), false, true, false, true, false, true},
      {"text 25 vs number 25 (numeric)", str("25"), num(25), true, false, false, true, true, false},
      {"number 25 vs text 25", num(25), str("25"), true, false, false, true, true, false},
      {"text 25 vs text 25.000000 (text ==)", str("25"), str("25.000000"), false, true, false, true, false, true},
      {"1920x1080 vs 1280x720 (areas)", str("1920x1080"), str("1280x720"), false, true, false, true, false, true},
      {"1280x720 vs 1920x1080", str("1280x720"), str("1920x1080"), false, true, true, false, true, false},
      {"1920x1080 vs number 2073600", str("1920x1080"), num(2073600), true, false, false, true, true, false},
      {"1920x1080 vs same text", str("1920x1080"), str("1920x1080"), true, false, false, true, true, false},
      {"1920x1080 vs text 2073600", str("1920x1080"), str("2073600"), false, true, false, true, false, true},
      // > is derived as not <=, so abc > abd holds.
      {"abc vs abd (both read 0)", str("abc"), str("abd"), false, true, false, true, false, true},
      {"abc vs abc", str("abc"), str("abc"), true, false, false, true, true, false},
      {"48000Hz vs 44100", str("48000Hz"), num(44100), false, true, false, true, false, true},
      {"main@L3.1 vs high@L4.0", str("main@L3.1"), str("high@L4.0"), false, true, true, false, true, false},
      {"high@L3.0 vs main@L4.0 (tier above)", str("high@L3.0"), str("main@L4.0"), false, true, false, true, false, true},
      {"main@L4.0 vs high@L3.0", str("main@L4.0"), str("high@L3.0"), false, true, false, true, false, true},
      {"high@L4.0 vs HIGH@L4", str("high@L4.0"), str("HIGH@L4"), true, false, false, true, true, false},
      {"high@L4.0 vs high@L4.1", str("high@L4.0"), str("high@L4.1"), false, true, true, false, true, false},
      {"Simple@L1.0 (tier 0) vs itself", str("Simple@L1.0"), str("Simple@L1.0"), true, false, false, true, true, false},
      {"Simple@L1.0 vs main@L1.0", str("Simple@L1.0"), str("main@L1.0"), false, true, false, true, false, true},
      {"@L3 is not a profile: text ==", str("@L3"), str("@L3"), true, false, false, true, true, false},
      {"profile vs plain text", str("main@L3.1"), str("main"), false, true, false, true, false, true},
      // A wildcard on the right, x not a function or parameter.
      {"number vs wildcard", num(5), wild(), true, false, false, true, true, false},
      {"text vs wildcard", str("h264"), wild(), true, false, false, true, true, false},
      {"wildcard vs wildcard", wild(), wild(), true, false, false, true, true, false},
      // A wildcard on the left, ordinary right.
      {"wildcard vs number", wild(), num(5), true, false, false, true, true, false},
      {"wildcard vs text", wild(), str("x"), true, false, false, true, true, false},
      // A function or a parameter on either side.
      {"function vs number", fn1("limit", "2"), num(2), false, true, false, true, false, true},
      {"number vs function", num(2), fn2("limit", "1280", "720"), false, true, false, true, false, true},
      {"parameter vs text", param("x"), str("PARAM(x)"), false, true, false, true, false, true},
      {"text vs parameter", str("1"), param("x"), false, true, false, true, false, true},
      {"function vs wildcard", fn1("f", "a"), wild(), false, true, false, true, false, true},
      {"wildcard vs parameter", wild(), param("x"), false, true, false, true, false, true},
      {"function vs itself", fn1("f", "a"), fn1("f", "a"), false, true, false, true, false, true},
  };
  // clang-format on
  for (const auto& row : rows) {
    // Both operands are new objects, even in the "itself" rows, so no result can rest on the two
    // sides being the same object.
    VXAttributePtr a = row.left();
    VXAttributePtr b = row.right();
    SCOPED_TRACE(row.what);
    // The pointers are dereferenced because comparing the shared pointers themselves would compare
    // addresses.
    EXPECT_EQ(*a == *b, row.eq) << "==";
    EXPECT_EQ(*a != *b, row.ne) << "!=";
    EXPECT_EQ(*a < *b, row.lt) << "<";
    EXPECT_EQ(*a >= *b, row.ge) << ">=";
    EXPECT_EQ(*a <= *b, row.le) << "<=";
    EXPECT_EQ(*a > *b, row.gt) << ">";
  }
}

// Overrides nothing, so the calls reach the readings of the base class itself.
class BareAttribute : public VXAttribute {
 public:
  BareAttribute() : VXAttribute(ATTR_STRING) {}
};

TEST(Attribute, BaseReadings) {
  BareAttribute bare;
  EXPECT_EQ(bare.stringValue(), "??");
  EXPECT_EQ(bare.numberValue(), 0.0);
  EXPECT_FALSE(bare.boolValue());
}

// Covers the type tag and the text form of each kind, then the number and truth readings of the
// kinds that carry no value of their own.
TEST(Attribute, TypesAndTextForms) {
  EXPECT_EQ(VXAttributeNumber(25).type, ATTR_NUMBER);
  EXPECT_EQ(VXAttributeString("x").type, ATTR_STRING);
  EXPECT_EQ(VXAttributeFunction("f", "a").type, ATTR_FUNCTION);
  EXPECT_EQ(VXAttributeParameter("p").type, ATTR_PARAMETER);
  EXPECT_EQ(VXAttributeWildcard().type, ATTR_WILDCARD);

  EXPECT_EQ(VXAttributeNumber(25).stringValue(), "25.000000");
  EXPECT_EQ(VXAttributeNumber(-1.5).stringValue(), "-1.500000");
  // Six decimals are kept, so 0.0000004 rounds to zero in the text; the text form cannot be relied
  // on to give the number back.
  EXPECT_EQ(VXAttributeNumber(0.0000004).stringValue(), "0.000000");
  EXPECT_EQ(VXAttributeString("h264 (avc1)").stringValue(), "h264 (avc1)");
  EXPECT_EQ(VXAttributeFunction("limit", "1280").stringValue(), "limit(1280)");
  // With two arguments the text shows only "...", so functions with different arguments can print
  // alike; code that needs them must read args.
  EXPECT_EQ(VXAttributeFunction("limit", "1280", "720").stringValue(), "limit(...)");
  EXPECT_EQ(VXAttributeParameter("deinterlace").stringValue(), "PARAM(deinterlace)");
  EXPECT_EQ(VXAttributeWildcard().stringValue(), "*");

  VXAttributeFunction two("limit", "1280", "720");
  ASSERT_EQ(two.args.size(), 2u);
  EXPECT_EQ(two.args[0], "1280");
  EXPECT_EQ(two.args[1], "720");
  // The reading ignores the arguments, even though "1280" is itself a number.
  EXPECT_EQ(two.numberValue(), 0.0);
  EXPECT_FALSE(two.boolValue());
  EXPECT_EQ(VXAttributeParameter("p").numberValue(), 0.0);
  EXPECT_FALSE(VXAttributeParameter("p").boolValue());
  // A wildcard reads as 0 yet equals the number 5 in the truth table, so its equality cannot come
  // from this reading.
  EXPECT_EQ(VXAttributeWildcard().numberValue(), 0.0);
  EXPECT_FALSE(VXAttributeWildcard().boolValue());
}

// About 120 digits stand before the point and seven characters follow. The length and the ending
// together show that the text was not cut off at some fixed size.
TEST(Attribute, HugeNumbersPrintWhole) {
  std::string text = VXAttributeNumber(1e120).stringValue();
  EXPECT_GT(text.size(), 103u);
  EXPECT_EQ(text.substr(text.size() - 7), ".000000");
}

// The longest leading number counts and the rest is dropped, so "1.5e" gives 1.5. Two numbers
// joined by 'x' give their product, while "5x" lacks the second and stays 5. 46341 x 46341 is
// 2147488281, above the 32-bit maximum of 2147483647, so 4294967296 comes off and -2147479015
// remains; 65536 x 65536 is exactly 4294967296 and wraps to 0.
TEST(Attribute, TextReadAsNumber) {
  struct Row {
    const char* text;
    double value;
  };
  const std::vector<Row> rows = {
      {"3.5", 3.5},
      {"48000Hz", 48000},
      {"abc", 0},
      {"", 0},
      {"1920x1080", 2073600},
      {"1280x720", 921600},
      {"-2x3", -6},
      {"x5", 0},
      {"5x", 5},
      {"65536x65536", 0},
      {"46341x46341", -2147479015.0},  // 32-bit products wrap
      {"  7", 7},
      {"1e3", 1000},
      {"1.5e", 1.5},
      {".5s", 0.5},
      {"+2", 2},
      // Decimal only: no infinities, NaNs or hexadecimal numbers.
      {"inf", 0},
      {"Information", 0},
      {"-infinity", 0},
      {"nan", 0},
      {"NaN(1)", 0},
      {"0X1A", 0},
      {"0xA", 0},
      {"0x1.8p1", 0},
  };
  for (const auto& row : rows) {
    // Exact comparison works because each expected value, fractions included, has an exact binary
    // form.
    EXPECT_EQ(VXAttributeString(row.text).numberValue(), row.value) << row.text;
  }
}

// A host may run under a locale whose decimal separator is a comma; the
// rule language's numbers keep their '.' form all the same.
TEST(Attribute, NumbersIgnoreTheHostLocale) {
  std::string number;
  double text = 0;
  int tier = 0;
  double level = 0;
  // These start out opposite to the results expected below, so a value that was not assigned in
  // the block fails its check.
  bool profile = false, equal = true;
  {
    test::CommaLocale comma;
    // Ends the whole test as skipped, so the checks after the block do not run on the initial
    // values.
    if (!comma.active()) GTEST_SKIP() << "no comma locale";
    number = VXAttributeNumber(25.5).stringValue();
    text = VXAttributeString("3.5").numberValue();
    profile = isProfile("high@L4.1", tier, level);
    // A parser that expected a comma would stop at the '.' and read both levels as 4, making the
    // two equal.
    equal = VXAttributeString("high@L4.1") == VXAttributeString("high@L4.0");
  }
  EXPECT_EQ(number, "25.500000");
  EXPECT_EQ(text, 3.5);
  EXPECT_TRUE(profile);
  EXPECT_DOUBLE_EQ(level, 4.1);
  EXPECT_FALSE(equal) << "high@L4.1 against high@L4.0";
}

// The whole text must match one of a few spellings, with case counting: "T" is true but "t" is
// not, "TRUE" is but "True" is not, and "1 " fails for its trailing space.
TEST(Attribute, TruthReadings) {
  for (const char* yes : {"true", "TRUE", "1", "T"})
    EXPECT_TRUE(VXAttributeString(yes).boolValue()) << yes;
  for (const char* no : {"t", "yes", "True", "0", "", "1 ", "TRUE!"}) {
    EXPECT_FALSE(VXAttributeString(no).boolValue()) << no;
  }
  EXPECT_FALSE(VXAttributeNumber(0.0).boolValue());
  EXPECT_TRUE(VXAttributeNumber(-0.5).boolValue());
  // NaN differs from zero, so it counts as true like any other non-zero number.
  EXPECT_TRUE(VXAttributeNumber(std::numeric_limits<double>::quiet_NaN()).boolValue());
}

// The name before '@' picks the tier without regard to case: 1 baseline, 2 extended, 3 main, 4
// high, and 0 for other names, which are still profiles. Words after the name do not matter, as in
// "High 4:4:4 Predictive", but a shortened "ma" gets 0. An empty name or a missing level makes the
// text no profile.
TEST(Attribute, Profiles) {
  struct Row {
    const char* text;
    bool profile;
    int tier;
    double level;
  };
  const std::vector<Row> rows = {
      {"main@L3.1", true, 3, 3.1},
      {"Baseline@L3", true, 1, 3.0},
      {"Extended@L2.0", true, 2, 2.0},
      {"High@L4.1", true, 4, 4.1},
      {"HIGH@L4", true, 4, 4.0},
      {"High 4:4:4 Predictive@L1.3", true, 4, 1.3},
      {"Simple@L1.0", true, 0, 1.0},
      {"ma@L1", true, 0, 1.0},
      {"@L3", false, -1, -1},
      {"@L", false, -1, -1},
      {"main", false, -1, -1},
      {"main@3.1", false, -1, -1},
      {"main@L", false, -1, -1},
      {"@main@L3", false, -1, -1},
      {"", false, -1, -1},
  };
  for (const auto& row : rows) {
    // Reset for each row, so that a value left by the row before cannot satisfy the checks.
    int tier = -1;
    double level = -1;
    EXPECT_EQ(isProfile(row.text, tier, level), row.profile) << row.text;
    // For a text that is no profile, the -1 entries in the table are only fillers; what the call
    // leaves in tier and level is not checked.
    if (row.profile) {
      EXPECT_EQ(tier, row.tier) << row.text;
      EXPECT_DOUBLE_EQ(level, row.level) << row.text;
    }
  }
  // A profile name of more than 263 characters is no profile.
  int tier = 0;
  double level = 0;
  // The two lengths sit on either side of the limit, so moving it by one in either direction fails
  // a check.
  EXPECT_TRUE(isProfile(std::string(263, 'm') + "@L3", tier, level));
  EXPECT_FALSE(isProfile(std::string(264, 'm') + "@L3", tier, level));
}

// Follows one map through a series of changes, so each check depends on the steps before it. The
// dump is sorted by name, which puts codec first although fps was set first.
TEST(AttributeMap, LookupsAndDump) {
  VXAttributeMap map;
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.dump(), "");
  EXPECT_EQ(map.get("codec"), nullptr);
  EXPECT_TRUE(map.empty()) << "reading a missing name does not insert it";
  map.set("fps", std::make_shared<VXAttributeNumber>(25));
  map.set("codec", std::make_shared<VXAttributeString>("h264"));
  EXPECT_EQ(map.dump(), "codec=h264,fps=25.000000");
  // A null is stored as an entry and printed as NULL, but hasAttribute treats the name as absent.
  map.set("none", nullptr);
  EXPECT_TRUE(map.hasAttribute("codec"));
  EXPECT_FALSE(map.hasAttribute("none"));
  EXPECT_FALSE(map.hasAttribute("other"));
  EXPECT_EQ(map.dump(), "codec=h264,fps=25.000000,none=NULL");
  map.set("codec", std::make_shared<VXAttributeString>("aac"));
  EXPECT_EQ(map.get("codec")->stringValue(), "aac");
  map.erase("none");
  // Setting codec again replaced its value without adding an entry, so fps and codec remain once
  // none is erased.
  EXPECT_EQ(map.size(), 2u);
  // Byte-wise order: upper case before lower case.
  map.set("Z", std::make_shared<VXAttributeWildcard>());
  EXPECT_EQ(map.dump(), "Z=*,codec=aac,fps=25.000000");
  // Copies share their attribute objects.
  VXAttributeMap copy = map;
  // Compares addresses, not values: changing an attribute object reached through one map would
  // show in the other as well.
  EXPECT_EQ(copy.get("codec").get(), map.get("codec").get());
}

}  // namespace
}  // namespace vexa
