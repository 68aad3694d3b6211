// The description cache on SQLite files of a test folder.
#include "hosts/descriptions/description_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace vexa::hosts {
namespace {

TEST(DescriptionCache, KeepsTheNewestWithinItsBoundAcrossOpens) {
  test::TempDir dir;
  std::string path = dir.file("state/vexaconverter/descriptions.db");
  std::string why;
  const int64_t bound = 100;
  {
    // The folders above the file do not exist yet, so opening has to create them. The inner scope
    // drops this cache before the second open, which then has to find its entries in the file.
    std::shared_ptr<DescriptionCache> cache = DescriptionCache::open(path, &why, bound);
    ASSERT_TRUE(cache) << why;
    EXPECT_FALSE(cache->find("k0"));
    // A thousand saves against a bound of 100. The lookups below stay clear of the exact edge:
    // k800 must be gone and k998 must remain.
    for (int i = 0; i < 1000; ++i) cache->save("k" + std::to_string(i), "d" + std::to_string(i));
    cache->save("k999", "replaced");
  }
  std::shared_ptr<DescriptionCache> cache = DescriptionCache::open(path, &why, bound);
  ASSERT_TRUE(cache) << why;
  struct Case {
    const char* key;
    std::optional<std::string> description;
  } cases[] = {
      {"k0", std::nullopt},  // saved first: gone
      {"k800", std::nullopt}, {"k998", "d998"}, {"k999", "replaced"}, {"unknown", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cache->find(c.key), c.description) << c.key;
}

TEST(DescriptionCache, AFileThatCannotBeACacheSaysWhy) {
  test::TempDir dir;
  // A plain file stands where the cache would need a folder, so nothing can be created below it.
  test::writeFile(dir.file("file"), "");
  std::string why;
  EXPECT_FALSE(DescriptionCache::open(dir.file("file/descriptions.db"), &why));
  EXPECT_NE(why, "");
}

}  // namespace
}  // namespace vexa::hosts
