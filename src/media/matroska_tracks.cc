// A walk of the EBML elements up to the track list; nothing else of the
// file is read.
#include "media/matroska_tracks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace vexa {
namespace {

constexpr uint32_t kEbmlHeader = 0x1A45DFA3;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackType = 0x83;
constexpr uint32_t kDefaultDuration = 0x23E383;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint64_t kVideoTrack = 1;

// What the muxers write before the first cluster (header, seek index, info,
// tracks with their codec data, tags) fits here, attachments aside.
constexpr size_t kHeaderBytes = 256 * 1024;

struct Element {
  uint32_t id = 0;
  size_t data = 0;            // where its content starts
  std::optional<size_t> end;  // none: size unknown (a live segment)
};

class Reader {
 public:
  Reader(const unsigned char* data, size_t size) : data(data), size(size) {}

  // The element at `at`; none when it runs past the bytes read.
  std::optional<Element> element(size_t at) const {
    std::optional<uint64_t> id = number(at, 4, false);
    if (!id) return std::nullopt;
    at += width(data[at]);
    if (at >= size) return std::nullopt;
    size_t sizeWidth = width(data[at]);
    std::optional<uint64_t> length = number(at, 8, true);
    if (!length) return std::nullopt;
    Element e{static_cast<uint32_t>(*id), at + sizeWidth, std::nullopt};
    if (*length != unknownSize(sizeWidth)) {
      if (*length > size) return e.id == kSegment ? std::optional(e) : std::nullopt;
      e.end = e.data + *length;
    }
    return e;
  }

  // An unsigned integer element's value.
  std::optional<uint64_t> unsignedValue(const Element& e) const {
    if (!e.end || *e.end > size || *e.end - e.data > 8) return std::nullopt;
    uint64_t value = 0;
    for (size_t i = e.data; i < *e.end; ++i) value = value << 8 | data[i];
    return value;
  }

  size_t bytes() const { return size; }

 private:
  // Bytes of a variable-length number by its first byte (0 when invalid).
  static size_t width(unsigned char first) {
    for (size_t n = 1; n <= 8; ++n) {
      if (first & (0x80 >> (n - 1))) return n;
    }
    return 0;
  }
  static uint64_t unknownSize(size_t width) { return (uint64_t{1} << (7 * width)) - 1; }

  // The number at `at`, of at most `most` bytes; an ID keeps its marker bit,
  // a size drops it.
  std::optional<uint64_t> number(size_t at, size_t most, bool dropMarker) const {
    if (at >= size) return std::nullopt;
    size_t n = width(data[at]);
    if (n == 0 || n > most || at + n > size) return std::nullopt;
    uint64_t value = dropMarker ? data[at] & (0xFF >> n) : data[at];
    for (size_t i = 1; i < n; ++i) value = value << 8 | data[at + i];
    return value;
  }

  const unsigned char* data;
  size_t size;
};

// The rate of one track entry's content; none when it is not video.
std::optional<double> videoRate(const Reader& r, const Element& entry) {
  uint64_t type = 0, nanosPerFrame = 0;
  for (size_t at = entry.data; at < *entry.end;) {
    std::optional<Element> e = r.element(at);
    if (!e || !e->end || *e->end > *entry.end) break;
    if (e->id == kTrackType) type = r.unsignedValue(*e).value_or(0);
    if (e->id == kDefaultDuration) nanosPerFrame = r.unsignedValue(*e).value_or(0);
    at = *e->end;
  }
  if (type != kVideoTrack) return std::nullopt;
  if (nanosPerFrame == 0) return 0.0;
  // To the thousandth, as a report of the frames gives it (29.970, not
  // 29.97002997).
  return std::round(1e12 / static_cast<double>(nanosPerFrame)) / 1000.0;
}

}  // namespace

std::vector<double> matroskaVideoFrameRates(const unsigned char* data, size_t size) {
  Reader r(data, size);
  std::optional<Element> header = r.element(0);
  if (!header || header->id != kEbmlHeader || !header->end) return {};
  std::optional<Element> segment = r.element(*header->end);
  if (!segment || segment->id != kSegment) return {};
  size_t segmentEnd = std::min(segment->end.value_or(r.bytes()), r.bytes());
  for (size_t at = segment->data; at < segmentEnd;) {
    std::optional<Element> e = r.element(at);
    if (!e || !e->end || e->id == kCluster) return {};
    if (e->id == kTracks) {
      std::vector<double> rates;
      for (size_t t = e->data; t < *e->end;) {
        std::optional<Element> entry = r.element(t);
        if (!entry || !entry->end) return {};
        if (entry->id == kTrackEntry) {
          if (std::optional<double> rate = videoRate(r, *entry)) rates.push_back(*rate);
        }
        t = *entry->end;
      }
      return rates;
    }
    at = *e->end;
  }
  return {};
}

std::vector<double> matroskaVideoFrameRates(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  // Four bytes tell whether to read more.
  std::vector<unsigned char> head(kHeaderBytes);
  if (::pread(fd, head.data(), 4, 0) != 4 || head[0] != 0x1A || head[1] != 0x45 ||
      head[2] != 0xDF || head[3] != 0xA3) {
    ::close(fd);
    return {};
  }
  size_t filled = 0;
  while (filled < head.size()) {
    ssize_t n = ::pread(fd, head.data() + filled, head.size() - filled, static_cast<off_t>(filled));
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  ::close(fd);
  return matroskaVideoFrameRates(head.data(), filled);
}

}  // namespace vexa
