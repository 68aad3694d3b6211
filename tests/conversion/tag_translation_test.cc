// The renaming of a source's tags for each family of outputs: one table of
// cases, each naming what ffmpeg's writer is handed and what the engine
// adds after it.
#include "conversion/tag_translation.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

// Each row goes through translateTags once and is checked against all three parts of the plan, so
// a tag that lands in the wrong part, or in two of them, fails the row. ALBUMARTISTSORT, for
// example, must come out for ID3 as the frame TSO2 in id3Frames and must not show up among the
// ffmpeg tags.
TEST(TagTranslationTest, EachFamilyGetsItsOwnNames) {
  struct Case {
    const char* name;
    // Number and total may come joined or apart. A total inside the joined form beats a separate
    // one: track "3/12" beside TRACKTOTAL "99" gives 12 for Vorbis. ID3 joins them instead, so 3
    // and 12 become TRCK "3/12".
    TagList source;
    // An edit finds its tag whatever the spelling: sort_artist "New" takes the place of ARTISTSORT
    // "Old", TRCK "4/9" replaces track "3" and is split in two, and the empty lyrics drops LYRICS.
    TagList edits;
    TagFamily family;
    // Comparing the whole list also proves what is left out: encoder for MP4, and major_brand and
    // iTunSMPB for Vorbis, are expected in no part of the plan.
    TagList ffmpeg;
    // The middle field names a free-form "----" item and stays empty for the sort atoms. Vector
    // equality makes the order count as well.
    std::vector<Mp4TagItem> mp4Items;
    std::vector<Id3Frame> id3Frames;
  } cases[] = {
      {"Vorbis to ID3: frames, user text frames, and those ffmpeg cannot write",
       {{"TITLE", "Song"},
        {"album_artist", "Band"},
        {"ARTISTSORT", "Someone, The"},
        {"ALBUMARTISTSORT", "Band, The"},
        {"MUSICBRAINZ_ALBUMID", "a1"},
        {"MUSICBRAINZ_TRACKID", "t1"},
        {"REPLAYGAIN_TRACK_GAIN", "-6.50 dB"},
        {"comment", "First"},
        {"LYRICS", "La"},
        {"MOOD", "Calm"}},
       {},
       TagFamily::kId3,
       {{"TIT2", "Song"},
        {"TPE2", "Band"},
        {"TSOP", "Someone, The"},
        {"MusicBrainz Album Id", "a1"},
        {"REPLAYGAIN_TRACK_GAIN", "-6.50 dB"},
        {"TMOO", "Calm"}},
       {},
       {{"TSO2", "Band, The"},
        {"UFID:http://musicbrainz.org", "t1"},
        {"COMM", "First"},
        {"USLT", "La"}}},
      {"ID3 to Vorbis: ffmpeg's names and frame names",
       {{"title", "Song"},
        {"artist-sort", "Someone, The"},
        {"TSO2", "Band, The"},
        {"MusicBrainz Album Id", "a1"},
        {"lyrics-eng", "La"},
        {"TBPM", "120"}},
       {},
       TagFamily::kVorbis,
       {{"TITLE", "Song"},
        {"ARTISTSORT", "Someone, The"},
        {"ALBUMARTISTSORT", "Band, The"},
        {"MUSICBRAINZ_ALBUMID", "a1"},
        {"LYRICS", "La"},
        {"BPM", "120"}},
       {},
       {}},
      {"Vorbis to MP4: ffmpeg's items, sort atoms, free-form items",
       {{"TITLE", "Song"},
        {"ARTISTSORT", "Someone, The"},
        {"COMPOSERSORT", "Composer, A"},
        {"MUSICBRAINZ_ALBUMID", "a1"},
        {"REPLAYGAIN_ALBUM_PEAK", "0.9"},
        {"COMMENTS", "Second"},
        {"encoder", "Lavf59"}},
       {},
       TagFamily::kMp4,
       {{"title", "Song"}},
       {{"soar", "", "Someone, The"},
        {"soco", "", "Composer, A"},
        {"----", "MusicBrainz Album Id", "a1"},
        {"----", "replaygain_album_peak", "0.9"},
        {"----", "COMMENTS", "Second"}},
       {}},
      {"MP4 to Vorbis: ffmpeg's MP4 names",
       {{"sort_album_artist", "Band, The"},
        {"MusicBrainz Track Id", "t1"},
        {"replaygain_track_gain", "-1 dB"},
        {"major_brand", "M4A "},
        {"iTunSMPB", "00000000 00000840"}},
       {},
       TagFamily::kVorbis,
       {{"ALBUMARTISTSORT", "Band, The"},
        {"MUSICBRAINZ_TRACKID", "t1"},
        {"REPLAYGAIN_TRACK_GAIN", "-1 dB"}},
       {},
       {}},
      {"track and disc: n/N in one tag, or a number and a total",
       {{"track", "3/12"}, {"TRACKTOTAL", "99"}, {"DISCNUMBER", "1"}, {"TOTALDISCS", "2"}},
       {},
       TagFamily::kVorbis,
       {{"TRACKNUMBER", "3"}, {"TRACKTOTAL", "12"}, {"DISCNUMBER", "1"}, {"DISCTOTAL", "2"}},
       {},
       {}},
      {"... the same for ID3",
       {{"TRACKNUMBER", "3"}, {"TRACKTOTAL", "12"}, {"disc", "1/2"}},
       {},
       TagFamily::kId3,
       {{"TRCK", "3/12"}, {"TPOS", "1/2"}},
       {},
       {}},
      {"two tags that are one: the first is kept, nothing renamed",
       {{"artist-sort", "First"}, {"ARTISTSORT", "Second"}, {"COMMENTS", "Other"}},
       {},
       TagFamily::kMp4,
       {},
       {{"soar", "", "First"}, {"----", "COMMENTS", "Other"}},
       {}},
      {"edits: under any family's name, in place; an empty one removes",
       {{"TITLE", "Song"}, {"ARTISTSORT", "Old"}, {"LYRICS", "La"}, {"track", "3"}},
       {{"sort_artist", "New"}, {"lyrics", ""}, {"MOOD", "Calm"}, {"TRCK", "4/9"}},
       TagFamily::kVorbis,
       {{"TITLE", "Song"},
        {"ARTISTSORT", "New"},
        {"MOOD", "Calm"},
        {"TRACKNUMBER", "4"},
        {"TRACKTOTAL", "9"}},
       {},
       {}},
  };
  for (const Case& c : cases) {
    // When two source tags mean the same, the first wins: artist-sort "First" beats ARTISTSORT
    // "Second". COMMENTS is not folded into comment and keeps its own name.
    TagPlan plan = translateTags(c.source, c.edits, c.family);
    EXPECT_EQ(plan.ffmpeg, c.ffmpeg) << c.name;
    EXPECT_EQ(plan.mp4Items, c.mp4Items) << c.name;
    EXPECT_EQ(plan.id3Frames, c.id3Frames) << c.name;
  }
}

}  // namespace
}  // namespace vexa
