/*
 * Checks the language table against itself, entry by entry, and then the look-up built on it with
 * chosen texts.
 */
#include "language/language.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "language/language_table.h"

namespace vexa {
namespace {

TEST(LanguageTable, HoldsEveryKeyOnceAndEveryValueIsACodeOfItsOwn) {
  Language language;
  // The count is pinned, so a new key in the table needs this number changed too.
  EXPECT_EQ(language.size(), 951u);
  std::set<std::string> values;
  for (size_t i = 0; i < kLanguageEntryCount; ++i) values.insert(kLanguageEntries[i].value);
  // A code that maps to itself makes a second mapping harmless: "ger" gives "deu", and "deu" gives
  // "deu" again.
  for (const std::string& value : values) {
    EXPECT_EQ(value.size(), 3u) << value;
    EXPECT_EQ(language.map(value), value)
        << "value " << value << " must be a key mapping to itself";
  }
}

TEST(LanguageTable, RepeatedKeysCarryTheSameValue) {
  for (size_t i = 0; i < kLanguageEntryCount; ++i) {
    // Starting at i + 1 compares each pair once. With equal values it does not matter which of two
    // repeated entries a look-up meets.
    for (size_t j = i + 1; j < kLanguageEntryCount; ++j) {
      if (std::string(kLanguageEntries[i].key) == kLanguageEntries[j].key) {
        EXPECT_STREQ(kLanguageEntries[i].value, kLanguageEntries[j].value)
            << kLanguageEntries[i].key;
      }
    }
  }
}

TEST(LanguageMap, ExactLookUps) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"english name", "english", "eng"},
      {"two-letter code", "en", "eng"},
      {"bibliographic code", "ger", "deu"},
      {"terminology code", "deu", "deu"},
      {"tibetan bibliographic", "tib", "bod"},
      {"undetermined", "und", "und"},
      {"empty", "", ""},
      {"unknown name", "english (us)", "english (us)"},
      {"listed odd value", "moldavian", "aar"},
      {"name equal to a code", "twi", "twi"},
      {"name with parentheses", "(afan) oromo", "orm"},
      {"name with hyphen", "luba-katanga", "lub"},
      {"key kept with its stored bytes",
       "p\xc3\x83\xc2\xa1"
       "ez",
       "aar"},
      {"no case folding", "English", "English"},
      {"no trimming", " eng", " eng"},
  };
  // Text that is no key comes back unchanged, so "English" and " eng" show that case and spaces
  // count, and empty text stays empty.
  for (const Case& c : cases) {
    EXPECT_EQ(Language::mapLanguage(c.text), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vexa
