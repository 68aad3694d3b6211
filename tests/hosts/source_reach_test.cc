#include "hosts/queue/source_reach.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vexa::hosts {
namespace {

TEST(SourceReach, OnlyASourceWhoseFolderIsMissingIsUnreachable) {
  test::TempDir dir;
  test::writeFile(dir.file("clip.mp4"), "x");
  test::writeFile(dir.file("plain"), "x");
  std::string unreachable = "source not reachable on " + hostName();
  struct Case {
    std::string source;
    std::optional<std::string> reason;
  } cases[] = {
      {dir.file("clip.mp4"), std::nullopt},
      {dir.file("removed.mp4"), std::nullopt},  // the job's own failure
      {dir.file("unmounted/share/clip.mp4"), unreachable},
      {dir.file("plain/clip.mp4"), unreachable},
  };
  for (const Case& c : cases) EXPECT_EQ(unreachableReason(c.source), c.reason) << c.source;
}

}  // namespace
}  // namespace vexa::hosts
