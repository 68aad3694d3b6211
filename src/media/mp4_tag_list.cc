// The boxes are walked only along the paths the tag list and the chunk
// offsets lie on (moov/udta/meta/ilst, moov/trak/mdia/minf/stbl), and each
// box must fit inside its parent before anything inside it is read.
#include "media/mp4_tag_list.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "media/file_splice.h"

namespace vexa {

namespace {

constexpr char kItunesDomain[] = "com.apple.iTunes";
// A moov box larger than this is not read into memory (ours are a few MB
// at most, even for a film of hours).
constexpr uint64_t kMaxMoovBytes = 512u << 20;

struct Box {
  uint64_t offset = 0;  // of its header
  uint64_t header = 0;  // 8, or 16 with a 64-bit size
  uint64_t size = 0;    // header included
  std::string type;
  bool toEnd = false;  // size 0: it runs to the end of its parent
  uint64_t end() const { return offset + size; }
  uint64_t body() const { return offset + header; }
};

uint64_t readBig(const std::string& bytes, uint64_t at, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void writeBig(std::string& bytes, uint64_t at, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i, value >>= 8) {
    bytes[at + i] = static_cast<char>(value & 0xff);
  }
}

std::string typeText(const std::string& type) {
  std::string text;
  for (char c : type) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == 0xa9) {
      text += "\u00a9";  // the copyright sign of "©nam"
    } else {
      text += byte >= 0x20 && byte < 0x7f ? c : '?';
    }
  }
  return text;
}

// The box whose header begins `data` and which lies at `at`, with `left`
// bytes up to the end of its parent; false, with *why set, when it does not
// fit there. Only a top-level box may run to the end of the file (size 0):
// inside another, what is added after it would become part of it.
bool parseHeader(const std::string& data, uint64_t at, uint64_t left, bool topLevel, Box* box,
                 std::string* why) {
  box->offset = at;
  if (left < 8 || data.size() < 8) {
    *why = "a box at " + std::to_string(at) + " is cut short";
    return false;
  }
  box->type = data.substr(4, 4);
  box->size = readBig(data, 0, 4);
  box->header = 8;
  if (box->size == 1) {
    if (left < 16 || data.size() < 16) {
      *why = "box '" + typeText(box->type) + "' at " + std::to_string(at) + " is cut short";
      return false;
    }
    box->size = readBig(data, 8, 8);
    box->header = 16;
  } else if (box->size == 0 && topLevel) {
    box->size = left;
    box->toEnd = true;
  }
  if (box->size < box->header || box->size > left) {
    *why = "box '" + typeText(box->type) + "' at " + std::to_string(at) + " claims " +
           std::to_string(box->size) + " bytes, and " + std::to_string(left) + " are left";
    return false;
  }
  return true;
}

// The boxes in bytes[begin, end); nullopt, with *why set, when one of them
// does not fit.
std::optional<std::vector<Box>> childBoxes(const std::string& bytes, uint64_t begin, uint64_t end,
                                           std::string* why) {
  std::vector<Box> boxes;
  for (uint64_t at = begin; at < end;) {
    Box box;
    // The box at 0 is the one the bytes hold (moov), at the top level.
    if (!parseHeader(bytes.substr(at, 16), at, end - at, begin == 0, &box, why)) {
      return std::nullopt;
    }
    boxes.push_back(box);
    at += box.size;
  }
  return boxes;
}

const Box* findBox(const std::vector<Box>& boxes, const char* type) {
  for (const Box& box : boxes) {
    if (box.type == type) return &box;
  }
  return nullptr;
}

// Where the children of a meta box begin: after its version and flags in
// an MP4 file, at once in a QuickTime one (whose meta has none).
uint64_t metaChildren(const std::string& bytes, const Box& meta) {
  if (meta.size - meta.header >= 4 && readBig(bytes, meta.body(), 4) == 0) {
    return meta.body() + 4;
  }
  return meta.body();
}

std::string box(const std::string& type, const std::string& body) {
  std::string bytes(8, '\0');
  writeBig(bytes, 0, 8 + body.size(), 4);
  bytes.replace(4, 4, type);
  return bytes + body;
}

std::string fullBox(const std::string& type, const std::string& body) {
  return box(type, std::string(4, '\0') + body);
}

std::string itemBytes(const Mp4TagItem& item) {
  // A data atom: type 1 (UTF-8 text), then the default locale.
  std::string data = box("data", std::string("\0\0\0\1\0\0\0\0", 8) + item.value);
  if (item.atom != "----") return box(item.atom, data);
  return box("----", fullBox("mean", kItunesDomain) + fullBox("name", item.name) + data);
}

// The tag list's own handler: metadata of the "mdir" kind, by "appl".
std::string metaHandler() {
  return fullBox("hdlr", std::string(4, '\0') + "mdirappl" + std::string(9, '\0'));
}

// The free-form item's name and its text, or the four-letter item's text;
// nullopt for an item that holds no text or does not add up.
std::optional<Mp4TagItem> readItem(const std::string& bytes, const Box& item) {
  std::string why;
  auto parts = childBoxes(bytes, item.body(), item.end(), &why);
  if (!parts) return std::nullopt;
  Mp4TagItem read{typeText(item.type), "", ""};
  bool text = false;
  for (const Box& part : *parts) {
    const uint64_t length = part.size - part.header;
    if (length < 4) continue;
    if (part.type == "name") {
      read.name = bytes.substr(part.body() + 4, length - 4);
    } else if (part.type == "data" && length >= 8 && readBig(bytes, part.body(), 4) == 1) {
      read.value = bytes.substr(part.body() + 8, length - 8);
      text = true;
    }
  }
  if (!text) return std::nullopt;
  return read;
}

bool sameItem(const std::string& bytes, const Box& item, const Mp4TagItem& wanted) {
  if (item.type != wanted.atom) return false;
  if (wanted.atom != "----") return true;
  std::optional<Mp4TagItem> read = readItem(bytes, item);
  return read && read->name == wanted.name;
}

// Adds delta to the size of each box in `chain`, which all hold the
// changed bytes.
bool resize(std::string& bytes, const std::vector<Box>& chain, int64_t delta, std::string* why) {
  for (const Box& box : chain) {
    if (box.toEnd) continue;
    const uint64_t size = box.size + static_cast<uint64_t>(delta);
    if (box.header == 8 && size > UINT32_MAX) {
      *why = "box '" + typeText(box.type) + "' would pass 4 GiB";
      return false;
    }
    if (box.header == 8) {
      writeBig(bytes, box.offset, size, 4);
    } else {
      writeBig(bytes, box.offset + 8, size, 8);
    }
  }
  return true;
}

// Moves every chunk offset (stco, co64) at or past `from` by `delta`.
bool shiftChunkOffsets(std::string& moov, const Box& top, uint64_t from, int64_t delta,
                       std::string* why) {
  auto traks = childBoxes(moov, top.body(), top.end(), why);
  if (!traks) return false;
  for (const Box& trak : *traks) {
    if (trak.type != "trak") continue;
    // trak/mdia/minf/stbl
    const Box* level = &trak;
    std::vector<Box> children;
    for (const char* type : {"mdia", "minf", "stbl"}) {
      auto found = childBoxes(moov, level->body(), level->end(), why);
      if (!found) return false;
      children = std::move(*found);
      level = findBox(children, type);
      if (!level) break;
    }
    if (!level) continue;
    Box stbl = *level;
    auto tables = childBoxes(moov, stbl.body(), stbl.end(), why);
    if (!tables) return false;
    for (const Box& table : *tables) {
      const int width = table.type == "stco" ? 4 : table.type == "co64" ? 8 : 0;
      if (width == 0) continue;
      const uint64_t length = table.size - table.header;
      const uint64_t count = length >= 8 ? readBig(moov, table.body() + 4, 4) : UINT64_MAX;
      if (count == UINT64_MAX || count > (length - 8) / width) {
        *why = "chunk offset table '" + table.type + "' claims more entries than it holds";
        return false;
      }
      for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = table.body() + 8 + i * width;
        const uint64_t offset = readBig(moov, at, width);
        if (offset < from) continue;
        const uint64_t moved = offset + static_cast<uint64_t>(delta);
        if (width == 4 && moved > UINT32_MAX) {
          *why = "a 32-bit chunk offset would pass 4 GiB";
          return false;
        }
        writeBig(moov, at, moved, width);
      }
    }
  }
  return true;
}

}  // namespace

std::string addTagItemsToMoov(std::string& moov, const std::vector<Mp4TagItem>& items,
                              uint64_t shiftFrom) {
  for (const Mp4TagItem& item : items) {
    if (item.atom.size() != 4 || (item.atom == "----") == item.name.empty()) {
      return "tag item \"" + item.atom + "\" is neither a four-letter atom nor a named ----";
    }
  }
  std::string why;
  auto top = childBoxes(moov, 0, moov.size(), &why);
  if (!top) return "the moov box does not add up: " + why;
  if (top->size() != 1 || top->front().type != "moov") return "the box is not one moov box";
  std::vector<Box> chain = {top->front()};
  auto children = childBoxes(moov, chain[0].body(), chain[0].end(), &why);
  if (!children) return "the moov box does not add up: " + why;
  if (findBox(*children, "mvex")) return "a fragmented MP4 file keeps its tags elsewhere";

  // Down moov/udta/meta/ilst as far as the boxes exist; what is missing is
  // made, holding the items.
  std::string list;
  for (const Mp4TagItem& item : items) list += itemBytes(item);
  uint64_t from = 0, to = 0;  // the bytes replaced
  std::string with;
  const Box* udta = findBox(*children, "udta");
  std::vector<Box> inUdta, inMeta, inIlst;
  const Box* meta = nullptr;
  const Box* ilst = nullptr;
  if (udta) {
    chain.push_back(*udta);
    auto found = childBoxes(moov, udta->body(), udta->end(), &why);
    if (!found) return "the udta box does not add up: " + why;
    inUdta = std::move(*found);
    meta = findBox(inUdta, "meta");
  }
  if (meta) {
    chain.push_back(*meta);
    auto found = childBoxes(moov, metaChildren(moov, *meta), meta->end(), &why);
    if (!found) return "the meta box does not add up: " + why;
    inMeta = std::move(*found);
    ilst = findBox(inMeta, "ilst");
  }
  if (ilst) {
    auto found = childBoxes(moov, ilst->body(), ilst->end(), &why);
    if (!found) return "the ilst box does not add up: " + why;
    inIlst = std::move(*found);
    // The list again: the items kept, then the new ones.
    std::string kept;
    for (const Box& old : inIlst) {
      bool replaced = false;
      for (const Mp4TagItem& item : items) replaced = replaced || sameItem(moov, old, item);
      if (!replaced) kept += moov.substr(old.offset, old.size);
    }
    from = ilst->offset;
    to = ilst->end();
    with = box("ilst", kept + list);
  } else if (meta) {
    from = to = meta->end();
    with = box("ilst", list);
  } else if (udta) {
    from = to = udta->end();
    with = fullBox("meta", metaHandler() + box("ilst", list));
  } else {
    from = to = chain[0].end();
    with = box("udta", fullBox("meta", metaHandler() + box("ilst", list)));
  }

  std::string edited = moov;
  edited.replace(from, to - from, with);
  const int64_t delta = static_cast<int64_t>(with.size()) - static_cast<int64_t>(to - from);
  if (!resize(edited, chain, delta, &why)) return why;
  if (shiftFrom != kNoShift) {
    Box grown = chain[0];
    grown.size = grown.size + static_cast<uint64_t>(delta);
    if (!shiftChunkOffsets(edited, grown, shiftFrom, delta, &why)) return why;
  }
  moov = std::move(edited);
  return "";
}

std::vector<Mp4TagItem> tagItemsOfMoov(const std::string& moov) {
  std::vector<Mp4TagItem> items;
  std::string why;
  auto top = childBoxes(moov, 0, moov.size(), &why);
  if (!top || top->empty() || top->front().type != "moov") return items;
  const Box* level = &top->front();
  std::vector<Box> children[3];
  const char* path[] = {"udta", "meta", "ilst"};
  for (int i = 0; i < 3; ++i) {
    const uint64_t begin = level->type == "meta" ? metaChildren(moov, *level) : level->body();
    auto found = childBoxes(moov, begin, level->end(), &why);
    if (!found) return items;
    children[i] = std::move(*found);
    level = findBox(children[i], path[i]);
    if (!level) return items;
  }
  auto list = childBoxes(moov, level->body(), level->end(), &why);
  if (!list) return items;
  for (const Box& item : *list) {
    if (std::optional<Mp4TagItem> read = readItem(moov, item)) items.push_back(std::move(*read));
  }
  return items;
}

namespace {

// The file's top-level boxes, from their headers alone.
std::optional<std::vector<Box>> topBoxes(std::ifstream& in, uint64_t fileSize, std::string* why) {
  std::vector<Box> boxes;
  for (uint64_t at = 0; at < fileSize;) {
    std::string header(16, '\0');
    in.seekg(static_cast<std::streamoff>(at));
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    header.resize(static_cast<size_t>(in.gcount()));
    in.clear();
    Box box;
    if (!parseHeader(header, at, fileSize - at, true, &box, why)) return std::nullopt;
    boxes.push_back(box);
    at += box.size;
  }
  return boxes;
}

// The file's one moov box and its bytes.
std::string readMoov(const std::string& path, Box* moovBox, std::string* moov, uint64_t* fileSize,
                     bool* mediaAfter) {
  std::error_code error;
  *fileSize = std::filesystem::file_size(path, error);
  if (error) return "cannot read " + path + ": " + error.message();
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot open " + path;
  std::string why;
  auto boxes = topBoxes(in, *fileSize, &why);
  if (!boxes) return "the MP4 file does not add up: " + why;
  const Box* found = nullptr;
  *mediaAfter = false;
  for (const Box& box : *boxes) {
    if (box.type == "moov") {
      if (found) return "the MP4 file has two moov boxes";
      found = &box;
    } else if (box.type == "mdat" && found) {
      *mediaAfter = true;
    }
  }
  if (!found) return "the MP4 file has no moov box";
  if (found->size > kMaxMoovBytes) return "the moov box is too large to edit";
  *moovBox = *found;
  moov->assign(found->size, '\0');
  in.seekg(static_cast<std::streamoff>(found->offset));
  in.read(moov->data(), static_cast<std::streamsize>(found->size));
  if (static_cast<uint64_t>(in.gcount()) != found->size) return "cannot read " + path;
  return "";
}

}  // namespace

std::string addMp4TagItems(const std::string& path, const std::vector<Mp4TagItem>& items) {
  if (items.empty()) return "";
  Box moovBox;
  std::string moov;
  uint64_t fileSize = 0;
  bool mediaAfter = false;
  if (std::string why = readMoov(path, &moovBox, &moov, &fileSize, &mediaAfter); !why.empty()) {
    return why;
  }
  // Offsets into what follows the moov box move with it.
  const uint64_t shiftFrom = mediaAfter ? moovBox.end() : kNoShift;
  if (std::string why = addTagItemsToMoov(moov, items, shiftFrom); !why.empty()) return why;

  return spliceFile(path, moovBox.offset, moovBox.end(), moov);
}

std::vector<Mp4TagItem> readMp4TagItems(const std::string& path) {
  Box moovBox;
  std::string moov;
  uint64_t fileSize = 0;
  bool mediaAfter = false;
  if (!readMoov(path, &moovBox, &moov, &fileSize, &mediaAfter).empty()) return {};
  return tagItemsOfMoov(moov);
}

}  // namespace vexa
