/*
 * Rewrites an ID3v2 tag in memory as a byte string, then puts it back at the start of its file. An
 * existing tag is cut into frames known by offset and size; those that nothing replaces are copied
 * as they are, the new ones follow, and a fresh header goes in front. Reading shares the cutting
 * step and then decodes the kinds it knows. The file-level functions load the tag and leave the
 * rest to the in-memory ones.
 */
#include "media/id3_frames.h"

#include <fstream>
#include <optional>

#include "media/file_splice.h"

namespace vexa {

namespace {

constexpr size_t kHeader = 10;  // of the tag, and of each frame
constexpr char kLanguage[] = "eng";

// A sync-safe size holds seven bits in each of its four bytes, so a set top bit rules it out. The
// caller makes sure that four bytes exist at `at`.
bool syncSafe(const std::string& bytes, size_t at) {
  for (size_t i = 0; i < 4; ++i) {
    if (static_cast<unsigned char>(bytes[at + i]) & 0x80) return false;
  }
  return true;
}

// Big-endian: the bytes 00 00 02 01 give 2 * 128 + 1 = 257 when sync-safe and 2 * 256 + 1 = 513
// when plain, as version 3 frames have it.
uint32_t readSize(const std::string& bytes, size_t at, bool safe) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value = (value << (safe ? 7 : 8)) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// Fills the bytes from the last to the first, so 257 becomes 00 00 02 01. Bits past the 28th are
// lost, which the size check in addFramesToTag guards against.
std::string syncSafeSize(size_t size) {
  std::string bytes(4, '\0');
  for (int i = 3; i >= 0; --i, size >>= 7) bytes[i] = static_cast<char>(size & 0x7f);
  return bytes;
}

struct Frame {
  std::string id;
  size_t offset = 0;  // of its header
  size_t size = 0;    // its body
};

// The frames of the tag, or nullopt, with *why set, when it does not add
// up or is of a kind not edited here.
std::optional<std::vector<Frame>> tagFrames(const std::string& tag, std::string* why) {
  if (tag.size() < kHeader || tag.compare(0, 3, "ID3") != 0 || !syncSafe(tag, 6)) {
    *why = "no ID3v2 tag";
    return std::nullopt;
  }
  const int version = tag[3];
  if (version != 3 && version != 4) {
    *why = "an ID3v2." + std::to_string(version) + " tag";
    return std::nullopt;
  }
  if (tag[5] != 0) {
    *why = "the ID3 tag has flags (unsynchronisation, an extended header or a footer)";
    return std::nullopt;
  }
  const size_t end = kHeader + readSize(tag, 6, true);
  if (end > tag.size()) {
    *why = "the ID3 tag claims " + std::to_string(end) + " bytes, and " +
           std::to_string(tag.size()) + " are there";
    return std::nullopt;
  }
  std::vector<Frame> frames;
  // Padding shows as a zero byte where a frame identifier would start, and a rest shorter than a
  // header cannot hold a frame; either ends the walk.
  for (size_t at = kHeader; at + kHeader <= end && tag[at] != '\0';) {
    if (version == 4 && !syncSafe(tag, at + 4)) {
      *why = "frame at " + std::to_string(at) + " has a broken size";
      return std::nullopt;
    }
    Frame frame{tag.substr(at, 4), at, readSize(tag, at + 4, version == 4)};
    // The loop condition keeps `at + kHeader` within `end`, so this subtraction cannot wrap.
    if (frame.size > end - at - kHeader) {
      *why = "frame " + frame.id + " at " + std::to_string(at) + " claims " +
             std::to_string(frame.size) + " bytes, and " + std::to_string(end - at - kHeader) +
             " are left";
      return std::nullopt;
    }
    frames.push_back(frame);
    at += kHeader + frame.size;
  }
  return frames;
}

// Latin-1 (encoding 0) or UTF-8 (3) text as UTF-8; nullopt for UTF-16.
std::optional<std::string> decodeText(char encoding, const std::string& text) {
  if (encoding == 3) return text;
  if (encoding != 0) return std::nullopt;
  std::string utf8;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8.push_back(c);
    } else {
      // Latin-1 codes from 0x80 up take two bytes in UTF-8: 0xe9 becomes 0xc3 0xa9.
      utf8.push_back(static_cast<char>(0xc0 | (byte >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (byte & 0x3f)));
    }
  }
  return utf8;
}

std::string withoutTrailingNul(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The frame as an Id3Frame; nullopt for kinds not read here, a comment or
// lyrics with a description, and text in UTF-16.
std::optional<Id3Frame> readFrame(const std::string& tag, const Frame& frame) {
  const std::string body = tag.substr(frame.offset + kHeader, frame.size);
  if (frame.id == "UFID") {
    const size_t nul = body.find('\0');
    if (nul == std::string::npos) return std::nullopt;
    return Id3Frame{"UFID:" + body.substr(0, nul), body.substr(nul + 1)};
  }
  if (body.empty()) return std::nullopt;
  if (frame.id == "COMM" || frame.id == "USLT") {
    // Encoding, language, an empty description and its end, the text.
    if (body.size() < 5 || body[4] != '\0') return std::nullopt;
    std::optional<std::string> text = decodeText(body[0], body.substr(5));
    if (!text) return std::nullopt;
    return Id3Frame{frame.id, withoutTrailingNul(*text)};
  }
  if (frame.id[0] != 'T' || frame.id == "TXXX") return std::nullopt;
  std::optional<std::string> text = decodeText(body[0], body.substr(1));
  if (!text) return std::nullopt;
  return Id3Frame{frame.id, withoutTrailingNul(*text)};
}

std::string frameBody(const Id3Frame& frame) {
  if (frame.id.starts_with("UFID:")) return frame.id.substr(5) + '\0' + frame.value;
  if (frame.id == "COMM" || frame.id == "USLT") {
    // Appending kLanguage stops at its terminator, so the NUL that ends the empty description has
    // to be added by itself.
    return std::string("\x03") + kLanguage + '\0' + frame.value;
  }
  return "\x03" + frame.value;
}

// The four letters a frame is written under.
std::string frameId(const Id3Frame& frame) { return frame.id.substr(0, 4); }

bool valid(const Id3Frame& frame) {
  const std::string id = frameId(frame);
  if (frame.id.starts_with("UFID:")) return frame.id.size() > 5 && frame.value.size() <= 64;
  return frame.id.size() == 4 && (id == "COMM" || id == "USLT" || (id[0] == 'T' && id != "TXXX"));
}

// An old frame the new one takes the place of.
bool replaces(const Id3Frame& frame, const std::string& tag, const Frame& old) {
  if (old.id != frameId(frame)) return false;
  // A tag may hold several of these three kinds, so they are matched on what readFrame makes of
  // them: another owner's UFID or a comment with a description stays. A text frame matches by
  // identifier alone, even in UTF-16 that cannot be read.
  if (old.id != "UFID" && old.id != "COMM" && old.id != "USLT") return true;
  std::optional<Id3Frame> read = readFrame(tag, old);
  return read && read->id == frame.id;
}

}  // namespace

std::string addFramesToTag(std::string& tag, const std::vector<Id3Frame>& frames) {
  for (const Id3Frame& frame : frames) {
    if (!valid(frame)) return "ID3 frame \"" + frame.id + "\" is not one written here";
  }
  std::string kept;
  if (!tag.empty()) {
    std::string why;
    auto old = tagFrames(tag, &why);
    if (!old) return why;
    // Old frames are copied under a version 4 header, where plain version 3 sizes would be misread
    // from 128 bytes up.
    if (tag[3] != 4) return "an ID3v2.3 tag is not edited";
    for (const Frame& frame : *old) {
      bool replaced = false;
      for (const Id3Frame& added : frames) replaced = replaced || replaces(added, tag, frame);
      if (!replaced) kept += tag.substr(frame.offset, kHeader + frame.size);
    }
  }
  for (const Id3Frame& frame : frames) {
    const std::string body = frameBody(frame);
    kept += frameId(frame) + syncSafeSize(body.size()) + std::string(2, '\0') + body;
  }
  // A sync-safe size can hold no more than 28 bits. Each new body is part of `kept`, so this
  // covers the frame sizes written above as well.
  if (kept.size() >= (1u << 28)) return "the ID3 tag would pass 256 MiB";
  // The length 6 is needed because the literal contains NULs. The size leaves out the header, and
  // old padding is not carried over.
  tag = std::string("ID3\x04\x00\x00", 6) + syncSafeSize(kept.size()) + kept;
  return "";
}

std::vector<Id3Frame> framesOfTag(const std::string& tag) {
  std::vector<Id3Frame> read;
  std::string why;
  auto frames = tagFrames(tag, &why);
  if (!frames) return read;
  for (const Frame& frame : *frames) {
    if (std::optional<Id3Frame> one = readFrame(tag, frame)) read.push_back(std::move(*one));
  }
  return read;
}

namespace {

// The tag at the file's start: "" when it has none.
std::string readTag(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot open " + path;
    return "";
  }
  std::string tag(kHeader, '\0');
  in.read(tag.data(), kHeader);
  if (in.gcount() != static_cast<std::streamsize>(kHeader) || tag.compare(0, 3, "ID3") != 0) {
    return "";
  }
  if (!syncSafe(tag, 6)) {
    *why = "the ID3 tag has a broken size";
    return "";
  }
  tag.resize(kHeader + readSize(tag, 6, true));
  in.read(tag.data() + kHeader, static_cast<std::streamsize>(tag.size() - kHeader));
  if (static_cast<size_t>(in.gcount()) != tag.size() - kHeader) {
    *why = "the ID3 tag runs past the end of " + path;
    return "";
  }
  return tag;
}

}  // namespace

std::string addId3Frames(const std::string& path, const std::vector<Id3Frame>& frames) {
  if (frames.empty()) return "";
  std::string why;
  std::string tag = readTag(path, &why);
  // An empty tag may just mean a file without one, so only `why` tells a failed read; going on
  // would treat a broken tag as absent.
  if (!why.empty()) return why;
  // Taken before the tag is overwritten: the number of old bytes to replace, 0 when there was no
  // tag.
  const size_t oldSize = tag.size();
  if (std::string refused = addFramesToTag(tag, frames); !refused.empty()) return refused;
  return spliceFile(path, 0, oldSize, tag);
}

std::vector<Id3Frame> readId3Frames(const std::string& path) {
  std::string why;
  return framesOfTag(readTag(path, &why));
}

}  // namespace vexa
