/*
 * Sorts a file into media, companion, not media or unknown with as little reading as possible. The
 * extension is looked up in two fixed tables first, and a hit there is final: a text file named
 * a.mp4 counts as media. Only when the tables do not know the extension is the file opened and its
 * first 512 bytes at most compared with known signatures, images before media and plain text last.
 * What no step recognises, or cannot be opened or read, stays unknown.
 */
#include "hosts/batch/file_kind.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>

namespace vexa::hosts {
namespace {

// Containers and raw streams a reader takes.
const std::set<std::string_view> kMediaExtensions = {
    "264",  "265", "3g2",  "3gp",  "aac",  "ac3", "aif", "aifc", "aiff", "alac", "amr", "ape",
    "asf",  "au",  "avi",  "caf",  "divx", "dts", "dv",  "eac3", "f4v",  "flac", "flv", "h264",
    "hevc", "m1v", "m2t",  "m2ts", "m2v",  "m4a", "m4b", "m4v",  "mj2",  "mk3d", "mka", "mkv",
    "mov",  "mp2", "mp3",  "mp4",  "mpa",  "mpc", "mpe", "mpeg", "mpg",  "mts",  "mxf", "nut",
    "oga",  "ogg", "ogv",  "opus", "qt",   "ra",  "rm",  "rmvb", "snd",  "spx",  "ts",  "tta",
    "vob",  "wav", "webm", "wma",  "wmv",  "wv",  "y4m"};

// What travels with media files: subtitles a conversion picks up beside
// its source, cover and folder images, and the notes, playlists and check
// sums of a collection.
const std::set<std::string_view> kCompanionExtensions = {
    "ass",  "bmp", "cue", "gif",  "heic", "idx",  "jpeg", "jpg", "json", "log",  "lrc",    "m3u",
    "m3u8", "md5", "nfo", "par2", "pdf",  "pls",  "png",  "sbv", "sfv",  "sha1", "sha256", "smi",
    "srt",  "ssa", "sub", "sup",  "tif",  "tiff", "ttml", "txt", "url",  "vtt",  "webp",   "xml"};

// The size test comes first, so a short file is never read past its end: "ftyp" at offset 4 needs
// at least 8 bytes. The length is the view's, so signatures may hold zero bytes.
bool at(const unsigned char* bytes, size_t size, size_t offset, std::string_view magic) {
  return size >= offset + magic.size() &&
         std::memcmp(bytes + offset, magic.data(), magic.size()) == 0;
}

bool looksLikeMedia(const unsigned char* b, size_t n) {
  // A box starts with its four-byte size, and the type name follows at offset 4.
  for (std::string_view box : {"ftyp", "moov", "mdat", "free", "wide", "skip", "pnot"}) {
    if (at(b, n, 4, box)) return true;  // ISO base media and QuickTime
  }
  // The format name stands at offset 8, after the tag and a four-byte size. Returning here settles
  // such files, so a WEBP image is not taken for media.
  if (at(b, n, 0, "RIFF") || at(b, n, 0, "RF64") || at(b, n, 0, "BW64")) {
    return at(b, n, 8, "WAVE") || at(b, n, 8, "AVI ") || at(b, n, 8, "RMP3");
  }
  // Signatures holding zero bytes need the explicit length. A plain literal that begins with \x00
  // would become an empty view, and at() finds an empty view in every file.
  static const std::string_view kMagic[] = {
      "\x1a\x45\xdf\xa3",  // EBML: Matroska, WebM
      "ID3",
      "OggS",
      "fLaC",
      "FORM",
      "wvpk",
      "MAC ",
      "TTA1",
      "MPCK",
      "MP+",
      ".RMF",
      "FLV\x01",
      std::string_view("\x30\x26\xb2\x75\x8e\x66\xcf\x11", 8),  // ASF
      std::string_view("\x00\x00\x01\xba", 4),                  // MPEG program stream
      std::string_view("\x00\x00\x01\xb3", 4),                  // MPEG video
      std::string_view("\x06\x0e\x2b\x34", 4),                  // MXF
      "\x0b\x77",                                               // AC-3
      "\x7f\xfe\x80\x01",                                       // DTS
      "caf ",
      ".snd",
      "#!AMR",
      "DSD ",
      "FRM8",
      "YUV4MPEG2",
      "nut/multimedia"};
  for (std::string_view magic : kMagic) {
    if (at(b, n, 0, magic)) return true;
  }
  // Tests for eleven set bits: 0xff 0xfb passes because 0xfb & 0xe0 is 0xe0, while the 0xff 0xd8
  // of a JPEG gives 0xc0 and fails.
  if (n >= 2 && b[0] == 0xff && (b[1] & 0xe0) == 0xe0) return true;  // MPEG audio, ADTS
  // Packets are 188 bytes long and each starts with 0x47. As that is also the letter G, the second
  // packet's start must match too; n > 188 makes b[188] readable.
  return n > 188 && b[0] == 0x47 && b[188] == 0x47;                  // MPEG transport stream
}

bool looksLikeImage(const unsigned char* b, size_t n) {
  return at(b, n, 0, "\xff\xd8\xff") || at(b, n, 0, "\x89PNG") || at(b, n, 0, "GIF8") ||
         at(b, n, 0, std::string_view("II*\0", 4)) || at(b, n, 0, std::string_view("MM\0*", 4)) ||
         (at(b, n, 0, "RIFF") && at(b, n, 8, "WEBP"));
}

// Text in any 8-bit encoding: no control characters but the usual white
// space (and escape, which coloured logs hold).
bool looksLikeText(const unsigned char* b, size_t n) {
  // Bytes from 0x80 up pass, which admits UTF-8 and Latin-1, but a single zero byte fails the
  // test.
  return std::all_of(b, b + n, [](unsigned char c) {
    return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0x1b;
  });
}

}  // namespace

FileKind kindOfExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // extension() keeps the dot, so a size below 2 means no extension or a bare trailing dot.
  // Clip.MKV goes on as mkv.
  if (extension.size() < 2) return FileKind::Unknown;
  extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (kMediaExtensions.contains(extension)) return FileKind::Media;
  if (kCompanionExtensions.contains(extension)) return FileKind::Companion;
  return FileKind::Unknown;
}

// Text must be tested last: signatures such as "OggS" or "#!AMR" are themselves printable. The
// empty file is settled first, since looksLikeText would accept it.
FileKind kindOfContent(const unsigned char* bytes, size_t size) {
  if (size == 0) return FileKind::NotMedia;
  if (looksLikeImage(bytes, size)) return FileKind::Companion;
  if (looksLikeMedia(bytes, size)) return FileKind::Media;
  if (looksLikeText(bytes, size)) return FileKind::NotMedia;
  return FileKind::Unknown;
}

FileKind classifyFile(const std::string& path) {
  FileKind byName = kindOfExtension(path);
  if (byName != FileKind::Unknown) return byName;
  // O_NONBLOCK keeps the open from hanging should the path be a FIFO without a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileKind::Unknown;
  unsigned char bytes[512];
  ssize_t size;
  do {
    size = ::pread(fd, bytes, sizeof bytes, 0);
  } while (size < 0 && errno == EINTR);
  ::close(fd);
  return size < 0 ? FileKind::Unknown : kindOfContent(bytes, static_cast<size_t>(size));
}

}  // namespace vexa::hosts
