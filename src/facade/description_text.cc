// Length-prefixed fields ("5:hello"), so that any bytes, a name or a tag
// that is not UTF-8 included, come back exactly as they were.
#include "facade/description_text.h"

#include <cstdlib>

namespace vexa {
namespace {

// Written bare, without a length prefix, and compared whole on reading. Changing the order or kind
// of the fields calls for a new number here, so that texts saved earlier read as none instead of
// being misread.
constexpr char kFormat[] = "vexa-description 1\n";

// The length counts bytes, not characters; an empty field becomes "0:".
void put(std::string& out, const std::string& field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// The count goes first, then name, tag and text for each property. A single property "a" with tag
// 2 and text "xy" gives "1:11:a1:22:xy".
void putProperties(std::string& out, const VXInfo& info) {
  put(out, std::to_string(info.properties.size()));
  for (const auto& [name, value] : info.properties) {
    put(out, name);
    put(out, std::to_string(value.first));
    put(out, value.second);
  }
}

template <typename Stream>
void putStreams(std::string& out, const std::vector<std::shared_ptr<Stream>>& streams) {
  put(out, std::to_string(streams.size()));
  for (const auto& s : streams) putProperties(out, *s);
}

// A cursor over the text, which it holds by reference, so the string must outlive it. After a
// false return the values filled so far are incomplete and must be dropped.
class Reader {
 public:
  explicit Reader(const std::string& text) : text(text) {}

  // For "5:hello" at 0 the colon is at 1, the value starts at 2 and `at` moves to 7, the start of
  // the next field.
  bool field(std::string& value) {
    size_t colon = text.find(':', at);
    if (colon == std::string::npos || colon == at) return false;
    char* end = nullptr;
    unsigned long long size = std::strtoull(text.c_str() + at, &end, 10);
    // The digits must run right up to the colon, so "5x:" fails. Subtracting from the text's size,
    // rather than adding to `size`, keeps a huge length from wrapping past the check.
    if (end != text.c_str() + colon || size > text.size() - colon - 1) return false;
    value = text.substr(colon + 1, size);
    at = colon + 1 + size;
    return true;
  }
  bool number(long long& value) {
    std::string digits;
    if (!field(digits) || digits.empty()) return false;
    char* end = nullptr;
    value = std::strtoll(digits.c_str(), &end, 10);
    return *end == '\0' && value >= 0;
  }
  bool properties(VXInfo& info) {
    long long count = 0;
    if (!number(count)) return false;
    for (long long i = 0; i < count; ++i) {
      std::string name, text;
      long long tag = 0;
      if (!field(name) || !number(tag) || !field(text)) return false;
      info.properties[name] = {static_cast<int>(tag), text};
    }
    return true;
  }
  template <typename Stream>
  bool streams(std::vector<std::shared_ptr<Stream>>& list) {
    long long count = 0;
    if (!number(count)) return false;
    // Nothing is reserved from `count`: one larger than the text holds ends at the first field
    // that is missing.
    for (long long i = 0; i < count; ++i) {
      auto stream = std::make_shared<Stream>();
      if (!properties(*stream)) return false;
      list.push_back(stream);
    }
    return true;
  }
  bool atEnd() const { return at == text.size(); }
  void skip(size_t n) { at += n; }

 private:
  const std::string& text;
  size_t at = 0;
};

}  // namespace

// The order of the puts is the format; descriptionFromText must read in the same order.
// `read.info` must not be null.
std::string descriptionText(const KnownRead& read) {
  const VXMediaInfo& info = *read.info;
  std::string out = kFormat;
  put(out, read.problem);
  putProperties(out, info);
  putProperties(out, info.meta);
  putStreams(out, info.videoStreams);
  putStreams(out, info.audioStreams);
  putStreams(out, info.subtitleStreams);
  return out;
}

std::optional<KnownRead> descriptionFromText(const std::string& text) {
  if (text.compare(0, sizeof kFormat - 1, kFormat) != 0) return std::nullopt;
  Reader in(text);
  in.skip(sizeof kFormat - 1);
  KnownRead read{std::make_shared<VXMediaInfo>(), ""};
  VXMediaInfo& info = *read.info;
  // && runs left to right and stops at the first failure, which keeps the reads in written order.
  // atEnd turns down text with bytes left over.
  bool whole = in.field(read.problem) && in.properties(info) && in.properties(info.meta) &&
               in.streams(info.videoStreams) && in.streams(info.audioStreams) &&
               in.streams(info.subtitleStreams) && in.atEnd();
  if (!whole) return std::nullopt;
  return read;
}

}  // namespace vexa
