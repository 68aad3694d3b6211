// Items joined into one text, for messages and listings: "a, b, c".
#pragma once

#include <string>
#include <vector>

namespace vexa::cli {

inline std::string joinedList(const std::vector<std::string>& items, const char* separator = ", ") {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

}  // namespace vexa::cli
