/*
 * Decodes the base64 text that pictureBlockComment returns and compares its fields with pictures
 * ffmpeg has just drawn, then checks the escaping done by metadataFileText. The block is taken
 * apart by two small helpers, one undoing the base64 and one reading a number at an offset.
 */
#include "conversion/picture_comment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/clip_maker.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

// Collects six bits per digit and emits a byte once eight are there, so four digits give three
// bytes. Only base64 digits may come before the padding.
std::string unbase64(const std::string& text) {
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    bits = bits << 6 | static_cast<uint32_t>(kDigits.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>(bits >> count & 0xFF));
    }
  }
  return out;
}

// Reads four bytes, highest first. Without the cast a byte such as 0xFF could be sign-extended and
// spoil the value.
uint32_t field(const std::string& block, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(block[at + i]);
  return value;
}

// The block players decode: front cover, the MIME type, no description,
// the picture's size and depth from its own header, then the picture.
TEST(PictureComment, BlockOfAJpegAndAPng) {
  test::TempDir dir;
  struct Case {
    const char* name;
    const char* mime;
    std::vector<std::string> args;
    uint32_t depth;
  } cases[] = {
      {"cover.jpg", "image/jpeg", {"-pix_fmt", "yuvj420p"}, 24},
      {"cover.png", "image/png", {"-pix_fmt", "rgb24"}, 24},
      {"alpha.png", "image/png", {"-pix_fmt", "rgba"}, 32},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=96x64", "-frames:v", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(dir.file(c.name));
    ASSERT_TRUE(test::runFfmpeg(args, dir.file(c.name))) << c.name;
    std::string image = test::readFile(dir.file(c.name));
    std::string block = unbase64(pictureBlockComment(image, c.mime));
    const std::string mime = c.mime;
    // 32 is eight fields of four bytes. ASSERT stops here on a wrong size, because the reads below
    // need a block this long.
    ASSERT_EQ(block.size(), 32 + mime.size() + image.size()) << c.name;
    EXPECT_EQ(field(block, 0), 3u) << c.name;
    EXPECT_EQ(field(block, 4), mime.size()) << c.name;
    EXPECT_EQ(block.substr(8, mime.size()), mime) << c.name;
    size_t at = 8 + mime.size();
    EXPECT_EQ(field(block, at), 0u) << c.name;
    EXPECT_EQ(field(block, at + 4), 96u) << c.name;
    EXPECT_EQ(field(block, at + 8), 64u) << c.name;
    EXPECT_EQ(field(block, at + 12), c.depth) << c.name;
    EXPECT_EQ(field(block, at + 20), image.size()) << c.name;
    EXPECT_EQ(block.substr(at + 24), image) << c.name;
  }
  // A picture whose header says nothing readable still goes, sizes 0.
  std::string block = unbase64(pictureBlockComment("\xFF\xD8\xFF", "image/jpeg"));
  // 10 is the length of image/jpeg, which makes this the width field.
  EXPECT_EQ(field(block, 8 + 10 + 4), 0u);
}

// The line break is kept and gets a backslash in front, like the other reserved characters.
TEST(PictureComment, MetadataFileEscapesWhatTheFormatReserves) {
  EXPECT_EQ(metadataFileText("KEY", "a=b;c#d\\e\nf"),
            ";FFMETADATA1\nKEY=a\\=b\\;c\\#d\\\\e\\\nf\n");
}

}  // namespace
}  // namespace vexa
