// The names one tag goes by in each family of containers, so that a tag
// read from one family is written under the name the other's players read:
// Vorbis comments (FLAC, Ogg), ID3v2.4 frames (mp3) and MP4 items.
#pragma once

#include <optional>
#include <string>

namespace vexa {

enum class TagFamily { kVorbis, kId3, kMp4 };

// "vorbis", "id3" or "mp4" as the definition declares a container's family.
std::optional<TagFamily> tagFamilyNamed(const std::string& name);

// One tag. Names in the ID3 column are a frame ("TPE2"), a user text frame
// ("TXXX:MusicBrainz Album Id"), or COMM, USLT and "UFID:owner"; in the MP4
// column an atom ("aART", "soar") or a free-form item ("----:NAME").
struct TagName {
  const char* vorbis;
  const char* id3;
  const char* mp4;
  // ffmpeg's own name, where its readers give one or its writers take one
  // ("album_artist"); "" where there is none.
  const char* ffmpeg;
  // Other names the tag is read under, separated by "|" ("artist-sort" of
  // ffmpeg's ID3 reader, "sort_artist" of its MP4 reader); may be "".
  const char* aliases;
};

// The tag known under `name` in any family or alias, in any case (ffmpeg's
// readers give "ARTISTSORT", "artist-sort", "sort_artist", and the names
// of ID3 user text frames and MP4 free-form items without their prefix);
// null for any other name.
const TagName* findTagName(const std::string& name);

// The entries for the track and disc numbers and their totals, which are
// "n/N" in one tag in ID3 and MP4 and two tags in Vorbis comments.
const TagName& trackTag();
const TagName& trackTotalTag();
const TagName& discTag();
const TagName& discTotalTag();

// The tag's name in `family`.
std::string tagNameIn(const TagName& tag, TagFamily family);

// Names ffmpeg's readers give to what is no tag of the file's content (the
// writing program, an MP4 file's brands, gapless playback data of the
// source's encoder): never handed on.
bool isReaderOnlyTag(const std::string& name);

}  // namespace vexa
