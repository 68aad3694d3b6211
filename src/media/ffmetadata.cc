#include "media/ffmetadata.h"

namespace vexa {

namespace {

constexpr char kHeader[] = ";FFMETADATA1";

bool special(char c) { return c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n'; }

void appendEscaped(std::string& text, const std::string& part) {
  for (char c : part) {
    if (special(c)) text.push_back('\\');
    text.push_back(c);
  }
}

}  // namespace

std::string ffmetadataText(const TagList& tags) {
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [name, value] : tags) {
    appendEscaped(text, name);
    text.push_back('=');
    appendEscaped(text, value);
    text.push_back('\n');
  }
  return text;
}

TagList parseFfmetadata(const std::string& text) {
  TagList tags;
  if (text.rfind(kHeader, 0) != 0) return tags;
  // `at` is the end of the line before.
  for (size_t at = text.find('\n'); at != std::string::npos && ++at < text.size();) {
    // A line: empty, a comment, a section (the file's own tags end there),
    // or NAME=VALUE, where an escaped line end belongs to the value.
    const char first = text[at];
    if (first == '[') break;
    if (first == '\n') continue;
    if (first == ';' || first == '#') {
      at = text.find('\n', at);
      continue;
    }
    std::string name, value;
    std::string* part = &name;
    bool separated = false;
    for (; at < text.size() && text[at] != '\n'; ++at) {
      char c = text[at];
      if (c == '\\' && at + 1 < text.size()) {
        part->push_back(text[++at]);
      } else if (c == '=' && !separated) {
        separated = true;
        part = &value;
      } else {
        part->push_back(c);
      }
    }
    if (separated && !name.empty()) tags.emplace_back(std::move(name), std::move(value));
  }
  return tags;
}

}  // namespace vexa
