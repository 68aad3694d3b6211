#include "media/ffmetadata.h"

#include <gtest/gtest.h>

#include "support/clip_maker.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

// What ffmpeg writes reads back as written, escapes and line ends too, and
// a text ffmpeg reads gives the tags it was made of.
TEST(FfmetadataTest, TagsGoThroughFfmpegAndBack) {
  const TagList tags = {
      {"TITLE", "A = B; #1 \\ two\nlines"}, {"MusicBrainz Album Id", "x"}, {"empty", ""}};
  EXPECT_EQ(parseFfmetadata(ffmetadataText(tags)), tags);

  test::TempDir dir;
  std::string source = dir.file("tags.ffmeta");
  std::string text = ffmetadataText(tags);
  FILE* file = std::fopen(source.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(text.c_str(), file);
  std::fclose(file);
  std::string read = test::captureOutput(
      {"ffmpeg", "-v", "error", "-f", "ffmetadata", "-i", source, "-f", "ffmetadata", "-"});
  TagList back = parseFfmetadata(read);
  for (const auto& tag : TagList{tags[0], tags[1]}) {
    EXPECT_NE(std::find(back.begin(), back.end(), tag), back.end()) << tag.first;
  }
  EXPECT_TRUE(parseFfmetadata("TITLE=no header\n").empty());
  EXPECT_EQ(parseFfmetadata(";FFMETADATA1\n; a comment\n\nA=1\n[CHAPTER]\nB=2\n"),
            (TagList{{"A", "1"}}));
}

}  // namespace
}  // namespace vexa
