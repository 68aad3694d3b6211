// The tag list of an MP4 file (moov/udta/meta/ilst) as players read it:
// items the file's writer left out are added after it, and read back.
// Sizes read from a file are never trusted: a box tree that does not add up
// is refused with a reason, and the file is left as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

// One item of the list holding a UTF-8 text: a four-letter atom ("soar",
// name empty), or a free-form one ("----") of the iTunes domain
// ("com.apple.iTunes") with its name ("MusicBrainz Album Id").
struct Mp4TagItem {
  std::string atom;
  std::string name;
  std::string value;
  bool operator==(const Mp4TagItem&) const = default;
};

// Chunk offsets at or past this file position are left as they are (the
// moov box lies after the media data).
inline constexpr uint64_t kNoShift = UINT64_MAX;

// Adds `items` to the tag list of the moov box `moov` (the whole box, its
// header too), making meta (with its mdir handler) and ilst where they are
// missing; an item of the same name is replaced. When the media data lies
// after the box, every chunk offset at or past `shiftFrom` moves by the
// bytes added. "" on success; otherwise why not, with `moov` unchanged.
std::string addTagItemsToMoov(std::string& moov, const std::vector<Mp4TagItem>& items,
                              uint64_t shiftFrom);
// The text items of the moov box's tag list (four-letter and free-form, in
// their order); none when the box tree does not add up.
std::vector<Mp4TagItem> tagItemsOfMoov(const std::string& moov);

// The same for the MP4 file at `path`, rewritten in place when its moov box
// is its last box, otherwise through a copy renamed over it (spliceFile).
// "" on success; otherwise why not, with the file unchanged.
std::string addMp4TagItems(const std::string& path, const std::vector<Mp4TagItem>& items);
// The text items of the file's tag list; none when it has none or its box
// tree does not add up.
std::vector<Mp4TagItem> readMp4TagItems(const std::string& path);

}  // namespace vexa
