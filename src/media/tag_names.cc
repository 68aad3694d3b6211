// The one table of tag names. The Vorbis, ID3 and MP4 names are those
// tagging programs and players share (MusicBrainz ids, ReplayGain and the
// sort names included); ffmpeg's names and the aliases are what ffmpeg's
// readers give for them.
#include "media/tag_names.h"

#include <cctype>
#include <map>
#include <string_view>

namespace vexa {

namespace {

// clang-format off
constexpr TagName kTags[] = {
    // Vorbis                   ID3v2.4                                 MP4                                           ffmpeg            aliases
    {"TITLE",                   "TIT2",                                 "\xa9nam",                                    "title",          ""},
    {"ARTIST",                  "TPE1",                                 "\xa9" "ART",                                 "artist",         ""},
    {"ALBUM",                   "TALB",                                 "\xa9" "alb",                                 "album",          ""},
    {"ALBUMARTIST",             "TPE2",                                 "aART",                                       "album_artist",   "album artist"},
    {"COMPOSER",                "TCOM",                                 "\xa9wrt",                                    "composer",       ""},
    {"DATE",                    "TDRC",                                 "\xa9" "day",                                 "date",           ""},
    {"GENRE",                   "TCON",                                 "\xa9gen",                                    "genre",          ""},
    {"COMMENT",                 "COMM",                                 "\xa9" "cmt",                                 "comment",        ""},
    {"COPYRIGHT",               "TCOP",                                 "cprt",                                       "copyright",      ""},
    {"LYRICS",                  "USLT",                                 "\xa9lyr",                                    "lyrics",         "unsyncedlyrics"},
    {"GROUPING",                "TIT1",                                 "\xa9grp",                                    "grouping",       ""},
    {"COMPILATION",             "TCMP",                                 "cpil",                                       "compilation",    ""},
    {"TRACKNUMBER",             "TRCK",                                 "trkn",                                       "track",          ""},
    {"TRACKTOTAL",              "",                                     "",                                           "",               "totaltracks"},
    {"DISCNUMBER",              "TPOS",                                 "disk",                                       "disc",           ""},
    {"DISCTOTAL",               "",                                     "",                                           "",               "totaldiscs"},
    {"BPM",                     "TBPM",                                 "tmpo",                                       "tmpo",           ""},
    {"ALBUMSORT",               "TSOA",                                 "soal",                                       "",               "album-sort|sort_album"},
    {"ARTISTSORT",              "TSOP",                                 "soar",                                       "",               "artist-sort|sort_artist"},
    {"ALBUMARTISTSORT",         "TSO2",                                 "soaa",                                       "",               "album_artist-sort|sort_album_artist"},
    {"TITLESORT",               "TSOT",                                 "sonm",                                       "",               "title-sort|sort_name"},
    {"COMPOSERSORT",            "TSOC",                                 "soco",                                       "",               "composer-sort|sort_composer"},
    {"MUSICBRAINZ_TRACKID",     "UFID:http://musicbrainz.org",          "----:MusicBrainz Track Id",                  "",               ""},
    {"MUSICBRAINZ_RELEASETRACKID", "TXXX:MusicBrainz Release Track Id", "----:MusicBrainz Release Track Id",          "",               ""},
    {"MUSICBRAINZ_ALBUMID",     "TXXX:MusicBrainz Album Id",            "----:MusicBrainz Album Id",                  "",               ""},
    {"MUSICBRAINZ_ARTISTID",    "TXXX:MusicBrainz Artist Id",           "----:MusicBrainz Artist Id",                 "",               ""},
    {"MUSICBRAINZ_ALBUMARTISTID", "TXXX:MusicBrainz Album Artist Id",   "----:MusicBrainz Album Artist Id",           "",               ""},
    {"MUSICBRAINZ_RELEASEGROUPID", "TXXX:MusicBrainz Release Group Id", "----:MusicBrainz Release Group Id",          "",               ""},
    {"MUSICBRAINZ_WORKID",      "TXXX:MusicBrainz Work Id",             "----:MusicBrainz Work Id",                   "",               ""},
    {"MUSICBRAINZ_DISCID",      "TXXX:MusicBrainz Disc Id",             "----:MusicBrainz Disc Id",                   "",               ""},
    {"RELEASETYPE",             "TXXX:MusicBrainz Album Type",          "----:MusicBrainz Album Type",                "",               "musicbrainz_albumtype"},
    {"RELEASESTATUS",           "TXXX:MusicBrainz Album Status",        "----:MusicBrainz Album Status",              "",               "musicbrainz_albumstatus"},
    {"RELEASECOUNTRY",          "TXXX:MusicBrainz Album Release Country", "----:MusicBrainz Album Release Country",   "",               ""},
    {"ACOUSTID_ID",             "TXXX:Acoustid Id",                     "----:Acoustid Id",                           "",               ""},
    {"REPLAYGAIN_TRACK_GAIN",   "TXXX:REPLAYGAIN_TRACK_GAIN",           "----:replaygain_track_gain",                 "",               ""},
    {"REPLAYGAIN_TRACK_PEAK",   "TXXX:REPLAYGAIN_TRACK_PEAK",           "----:replaygain_track_peak",                 "",               ""},
    {"REPLAYGAIN_ALBUM_GAIN",   "TXXX:REPLAYGAIN_ALBUM_GAIN",           "----:replaygain_album_gain",                 "",               ""},
    {"REPLAYGAIN_ALBUM_PEAK",   "TXXX:REPLAYGAIN_ALBUM_PEAK",           "----:replaygain_album_peak",                 "",               ""},
    {"ISRC",                    "TSRC",                                 "----:ISRC",                                  "",               ""},
    {"LABEL",                   "TPUB",                                 "----:LABEL",                                 "publisher",      "organization"},
    {"LYRICIST",                "TEXT",                                 "----:LYRICIST",                              "",               ""},
    {"REMIXER",                 "TPE4",                                 "----:REMIXER",                               "",               ""},
    {"MEDIA",                   "TMED",                                 "----:MEDIA",                                 "",               ""},
    {"MOOD",                    "TMOO",                                 "----:MOOD",                                  "",               ""},
    {"ORIGINALDATE",            "TDOR",                                 "----:ORIGINALDATE",                          "",               ""},
    {"DISCSUBTITLE",            "TSST",                                 "----:DISCSUBTITLE",                          "",               ""},
    {"LANGUAGE",                "TLAN",                                 "----:LANGUAGE",                              "language",       ""},
    {"BARCODE",                 "TXXX:BARCODE",                         "----:BARCODE",                               "",               ""},
    {"CATALOGNUMBER",           "TXXX:CATALOGNUMBER",                   "----:CATALOGNUMBER",                         "",               ""},
    {"ASIN",                    "TXXX:ASIN",                            "----:ASIN",                                  "",               ""},
    {"SCRIPT",                  "TXXX:SCRIPT",                          "----:SCRIPT",                                "",               ""},
};
// clang-format on

std::string lower(std::string_view text) {
  // The cast to unsigned char matters because std::tolower takes an int that must be an unsigned
  // char value or EOF. Where char is signed, the first byte of names such as "\xa9nam" would
  // otherwise arrive as a negative number, which is undefined behaviour.
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// A name without the prefix of its kind: what ffmpeg's readers give for
// "TXXX:NAME" and "----:NAME".
std::string_view unprefixed(std::string_view name) {
  // At most one prefix is taken off, and "TXXX:BARCODE" becomes "BARCODE". The "UFID:" name is not
  // in this list, so it is indexed whole with its owner. The result is a view into the caller's
  // characters and must not outlive them.
  for (std::string_view prefix : {"TXXX:", "----:"}) {
    if (name.starts_with(prefix)) return name.substr(prefix.size());
  }
  return name;
}

// Every name and alias, lower-cased, to its entry; built once.
const std::map<std::string, const TagName*>& nameIndex() {
  // A function-local static is initialised on the first call, and other threads arriving meanwhile
  // wait for it. The map is const afterwards, so lookups need no lock. Its values point into
  // kTags, which lasts as long as the program, so they stay valid.
  static const std::map<std::string, const TagName*> index = [] {
    std::map<std::string, const TagName*> names;
    for (const TagName& tag : kTags) {
      // Four columns of a row lead to the same entry, so a tag read under its name in one family
      // can be written under its name in another. For "ALBUMARTIST" the keys are "albumartist",
      // "tpe2", "aart" and "album_artist", and the alias loop below adds "album artist".
      for (const char* name : {tag.vorbis, tag.id3, tag.mp4, tag.ffmpeg}) {
        // An empty column is skipped, or the empty name would find some entry. emplace leaves an
        // existing key alone: "TITLE" and "title" in one row give one key, and if two rows ever
        // shared a name, the earlier row would keep it. Order in the table therefore matters once
        // names overlap.
        if (*name) names.emplace(lower(unprefixed(name)), &tag);
      }
      std::string_view aliases = tag.aliases;
      // Takes one alias per turn from the front. For "artist-sort|sort_artist" the bar is at 11,
      // so the first turn adds "artist-sort" and keeps what starts at 12. The second finds no bar,
      // and substr(0, npos) adds the whole rest, "sort_artist".
      while (!aliases.empty()) {
        size_t bar = aliases.find('|');
        names.emplace(lower(aliases.substr(0, bar)), &tag);
        // The test for npos is what ends the loop: npos + 1 wraps to 0, so without it the last
        // alias would be cut from its own start again and again.
        aliases = bar == std::string_view::npos ? "" : aliases.substr(bar + 1);
      }
    }
    return names;
  }();
  return index;
}

// Finds a row by its first column, comparing characters through string_view rather than the two
// pointers. Unlike findTagName, it is case-sensitive and looks at no other column or alias.
const TagName& tagNamed(const char* vorbis) {
  for (const TagName& tag : kTags) {
    if (std::string_view(tag.vorbis) == vorbis) return tag;
  }
  return kTags[0];  // not reached: the four are in the table
}

}  // namespace

// The comparison is exact, so "MP4" or an empty string gives no family. The caller has to handle
// nullopt before it can ask tagNameIn for a name.
std::optional<TagFamily> tagFamilyNamed(const std::string& name) {
  if (name == "vorbis") return TagFamily::kVorbis;
  if (name == "id3") return TagFamily::kId3;
  if (name == "mp4") return TagFamily::kMp4;
  return std::nullopt;
}

// The name is folded with the same lower() that built the index, so "ARTISTSORT", "Artist-Sort"
// and "sort_artist" all reach one entry. The prefix is not taken off here: "BARCODE" is found,
// while "TXXX:BARCODE" is not, because the index holds that name without its prefix.
const TagName* findTagName(const std::string& name) {
  std::string key = lower(name);
  // ffmpeg's ID3 reader names lyrics after their language ("lyrics-eng").
  if (key.starts_with("lyrics-")) key = "lyrics";
  // This comes after the lyrics rule, which works on the folded key, so "LYRICS-ENG" is also
  // looked up as "lyrics".
  auto found = nameIndex().find(key);
  // The pointer leads into the static table: the caller does not own it and may keep it. Entries
  // can be compared by address, since each row exists once.
  return found == nameIndex().end() ? nullptr : found->second;
}

// The strings passed in these four functions must match the first column letter by letter.
// Renaming one of those rows without changing its string here would make tagNamed fall through to
// its last line and answer with the first row, "TITLE".
const TagName& trackTag() { return tagNamed("TRACKNUMBER"); }
const TagName& trackTotalTag() { return tagNamed("TRACKTOTAL"); }
const TagName& discTag() { return tagNamed("DISCNUMBER"); }
const TagName& discTotalTag() { return tagNamed("DISCTOTAL"); }

// The name comes back as the table spells it, prefix included: "BARCODE" gives "TXXX:BARCODE" for
// kId3 and "----:BARCODE" for kMp4. An empty result means the table has no name for the tag in
// that family, so a caller should check for it before writing.
std::string tagNameIn(const TagName& tag, TagFamily family) {
  // There is no default label, so compilers that check enum switches can warn when a family is
  // added but not handled here. The return after the switch serves only values outside the
  // enumerators.
  switch (family) {
    case TagFamily::kVorbis:
      return tag.vorbis;
    case TagFamily::kId3:
      return tag.id3;
    case TagFamily::kMp4:
      return tag.mp4;
  }
  return "";
}

bool isReaderOnlyTag(const std::string& name) {
  // Folding the name first means the list below has to stay in lower case: "iTunNORM" is compared
  // as "itunnorm". An entry with a capital letter would never match.
  const std::string key = lower(name);
  // These names must match whole, so "encoder" is held back but a longer name that merely starts
  // with it is not.
  for (const char* own : {"encoder", "major_brand", "minor_version", "compatible_brands",
                          "itunsmpb", "itunnorm", "handler_name", "vendor_id"}) {
    if (key == own) return true;
  }
  // Here only the start is compared, because ffmpeg appends the owner of an ID3 private frame to
  // this prefix, and that part differs from file to file.
  return key.starts_with("id3v2_priv.");
}

}  // namespace vexa
