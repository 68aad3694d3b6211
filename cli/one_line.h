// Text shown on a terminal line: a file name may hold a line break or
// another control character, which would split the line or move the
// cursor. They are written as escapes instead (\n, \r, \xHH; a tab stays), so every
// message and every listed path stays on one line.
#pragma once

#include <cstdio>
#include <string>

namespace vexa::cli {

inline std::string oneLine(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (unsigned char c : text) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      shown += escape;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

}  // namespace vexa::cli
