/*
 * Turns a tool's arguments into a printable line and its raw output into UTF-8. Output that is
 * valid UTF-8 passes unchanged; otherwise each byte is taken as one Latin-1 character and encoded
 * anew. The check covers the whole input, so one bad byte changes how all of it is read.
 */
#include "task/task_text.h"

namespace vexa {

// Adds to what commandLine already holds, leaving a space after each argument.
void appendLogCommandLine(std::string& commandLine, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.find_first_of(" |") != std::string::npos) {
      commandLine += '"';
      commandLine += arg;
      commandLine += "\" ";
    } else {
      commandLine += arg;
      commandLine += ' ';
    }
  }
}

bool isValidUtf8(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int length;
    unsigned int lowest;  // smallest code point of this length: rejects overlong forms
    unsigned int code;
    if ((c & 0xE0) == 0xC0) {
      length = 2, lowest = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, lowest = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, lowest = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    if (n - i < static_cast<size_t>(length)) return false;  // cut off at the end
    for (int k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
      code = (code << 6) | (next & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string decodeOutputChunk(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      text += ch;
    } else {
      // Two bytes hold any value from 0x80 to 0xFF: E9 becomes C3 A9.
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

}  // namespace vexa
