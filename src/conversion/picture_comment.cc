/*
 * Turns a cover picture into a text tag value, and separately turns a key and value into metadata
 * text for ffmpeg. The picture's leading bytes pick one of two header parsers; the size they find,
 * the type and the image itself are then packed into one binary string, which is encoded as a
 * whole. A header that can't be parsed yields zeros, not an error. Everything works on strings in
 * memory and keeps no state between calls.
 */
#include "conversion/picture_comment.h"

#include <cstdint>

namespace vexa {

namespace {

struct PictureSize {
  uint32_t width = 0, height = 0, depth = 0;
};

// The caller must have checked that `count` bytes exist at `at`; more than 4 would overflow the
// result. Without the unsigned cast, a byte such as 0xFF could sign-extend and set all the higher
// bits.
uint32_t bigEndian(const std::string& bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// PNG: the IHDR chunk comes first; depth is bits per sample times samples.
PictureSize pngSize(const std::string& image) {
  PictureSize size;
  // Offset 12 lies past the 8-byte signature and the chunk's 4-byte length; 26 bytes reach through
  // the colour type at offset 25.
  if (image.size() < 26 || image.compare(12, 4, "IHDR") != 0) return size;
  size.width = bigEndian(image, 16, 4);
  size.height = bigEndian(image, 20, 4);
  const uint32_t bits = static_cast<unsigned char>(image[24]);
  const int colourType = static_cast<unsigned char>(image[25]);
  // With 8 bits per sample, colour type 6 (RGBA) gives a depth of 32 and type 2 (RGB) gives 24.
  const uint32_t samples = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  size.depth = bits * samples;
  return size;
}

// JPEG: the first start-of-frame segment (SOF0 to SOF15 but DHT, JPG and
// DAC) holds precision, height, width and the number of components.
PictureSize jpegSize(const std::string& image) {
  PictureSize size;
  // Skips the two-byte start-of-image marker.
  size_t at = 2;
  while (at + 4 <= image.size() && static_cast<unsigned char>(image[at]) == 0xFF) {
    const int marker = static_cast<unsigned char>(image[at + 1]);
    const size_t length = bigEndian(image, at + 2, 2);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (at + 10 > image.size()) break;
      size.depth = static_cast<unsigned char>(image[at + 4]) *
                   static_cast<uint32_t>(static_cast<unsigned char>(image[at + 9]));
      size.height = bigEndian(image, at + 5, 2);
      size.width = bigEndian(image, at + 7, 2);
      break;
    }
    // The length counts its own two bytes but not the marker's, so a smaller value is malformed; a
    // segment at 2 with length 16 puts the next at 20.
    if (length < 2) break;
    at += 2 + length;
  }
  return size;
}

void appendBigEndian(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

std::string base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = bigEndian(bytes, i, 3);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kDigits[n >> shift & 63]);
  }
  // One byte left gives two digits and "==", two give three digits and "=": "M" becomes "TQ==".
  if (i < bytes.size()) {
    const size_t left = bytes.size() - i;
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out.push_back(kDigits[n >> 18 & 63]);
    out.push_back(kDigits[n >> 12 & 63]);
    out.push_back(left == 2 ? kDigits[n >> 6 & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace

std::string pictureBlockComment(const std::string& image, const std::string& mime) {
  // The bytes decide, not `mime`: whatever lacks the PNG signature is scanned as JPEG.
  const bool png = image.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
  const PictureSize size = png ? pngSize(image) : jpegSize(image);
  std::string block;
  appendBigEndian(block, 3);  // front cover
  appendBigEndian(block, static_cast<uint32_t>(mime.size()));
  block += mime;
  appendBigEndian(block, 0);  // no description
  appendBigEndian(block, size.width);
  appendBigEndian(block, size.height);
  appendBigEndian(block, size.depth);
  appendBigEndian(block, 0);  // not an indexed-colour picture
  appendBigEndian(block, static_cast<uint32_t>(image.size()));
  block += image;
  return base64(block);
}

std::string metadataFileText(const std::string& key, const std::string& value) {
  std::string text = ";FFMETADATA1\n";
  for (const std::string* part : {&key, &value}) {
    for (char c : *part) {
      if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n') text.push_back('\\');
      text.push_back(c);
    }
    // Compares addresses, not text, so a value equal to its key still gets just one separator.
    // This "=" stays unescaped, unlike those inside either part.
    if (part == &key) text.push_back('=');
  }
  text.push_back('\n');
  return text;
}

}  // namespace vexa
