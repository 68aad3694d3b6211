// Every tag of a source reaches the output under the name the output's
// players read, end to end: the built vexa converts tagged FLAC, Ogg, mp3
// (ID3v2.4 frames) and m4a sources, ffprobe reads the tags back, and the
// engine's own readers read the ID3 frames and MP4 atoms ffprobe does not
// show. Each output still decodes without an error and keeps its index
// first.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "media/id3_frames.h"
#include "media/mp4_tag_list.h"
#include "support/clip_maker.h"
#include "support/media_probe.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using test::probeOrEmpty;
using test::ProgramRun;
using test::TempDir;
using Json = nlohmann::json;
using Tags = std::vector<std::pair<std::string, std::string>>;  // "": absent

// Builds one tagged file per source format, converts them with the program and compares the tags
// read back with a table for the output's family of names. The suite's setup fills a map from file
// name to path, which the tests share; convert() looks a source up there and writes into a folder
// of the running test. A source that could not be made complete is left out of the map, so the
// setup has to run before any lookup.
ProgramRun vexa(const std::vector<std::string>& args) { return test::runShippedVexa(args); }

// The track id changes its form with the family: MUSICBRAINZ_TRACKID in Vorbis comments, a UFID
// frame in ID3, and a free-form "MusicBrainz Track Id" item in MP4. The album id is a named text
// in all three.
constexpr char kTrackId[] = "8f3471b5-7e6a-48da-86a9-c1c07a0f47ae";
constexpr char kAlbumId[] = "0ac3e4b2-6d5c-4f2b-9a0e-5ad0c1a7ee01";

// The static members live as long as the suite, so the sources are encoded once. GoogleTest makes
// a new fixture object for each test, which gives each its own output folder and a counter
// starting at 0.
class TagFidelityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    const std::string tone = "sine=frequency=440:sample_rate=48000:duration=2";
    // The codec and -metadata options come after the input and before the output path, because
    // ffmpeg applies options to the file that follows them. The path is recorded only when ffmpeg
    // succeeds, so a name in the map stands for a file that was written.
    auto make = [&](const std::string& name, std::vector<std::string> codec, const Tags& tags) {
      std::string path = dir->file(name);
      std::vector<std::string> args = {"-f", "lavfi", "-i", tone};
      args.insert(args.end(), codec.begin(), codec.end());
      for (const auto& [key, value] : tags)
        args.insert(args.end(), {"-metadata", key + "=" + value});
      args.push_back(path);
      if (test::runFfmpeg(args, path)) sources[name] = path;
    };
    // Vorbis comments, as FLAC and Ogg files hold them; two comments
    // (COMMENTS is one players do not show as the comment).
    const Tags vorbis = {{"TITLE", "The Song"},
                         {"ARTIST", "Someone"},
                         {"ALBUMARTIST", "Some Band"},
                         {"ALBUM", "An Album"},
                         {"COMPOSER", "A Composer"},
                         {"COPYRIGHT", "(c) 2020 Someone"},
                         {"COMMENT", "The first comment"},
                         {"COMMENTS", "The second comment"},
                         {"LYRICS", "La la la"},
                         {"TRACKNUMBER", "3"},
                         {"TRACKTOTAL", "12"},
                         {"DISCNUMBER", "1"},
                         {"DISCTOTAL", "2"},
                         {"DATE", "2020"},
                         {"ARTISTSORT", "Someone, The"},
                         {"ALBUMARTISTSORT", "Band, Some"},
                         {"MUSICBRAINZ_TRACKID", kTrackId},
                         {"MUSICBRAINZ_ALBUMID", kAlbumId},
                         {"REPLAYGAIN_TRACK_GAIN", "-6.50 dB"},
                         {"MOOD", "Calm"}};
    // FLAC and Ogg get the same list, so both must lead to the same expected tags in an output.
    make("tagged.flac", {"-c:a", "flac"}, vorbis);
    make("tagged.ogg", {"-c:a", "libvorbis"}, vorbis);

    // ID3v2.4 frames, by their own names where ffmpeg writes them; the
    // artist's sort name twice (TSOP first, then a user text frame).
    const Tags id3 = {{"TIT2", "The Song"},
                      {"TPE1", "Someone"},
                      {"TPE2", "Some Band"},
                      {"TALB", "An Album"},
                      {"TCOM", "A Composer"},
                      {"TCOP", "(c) 2020 Someone"},
                      {"COMMENTS", "The second comment"},
                      {"TRCK", "3/12"},
                      {"TPOS", "1/2"},
                      {"TDRC", "2020"},
                      {"TSOP", "Someone, The"},
                      {"ARTISTSORT", "Not the first"},
                      {"MusicBrainz Album Id", kAlbumId},
                      {"REPLAYGAIN_TRACK_GAIN", "-6.50 dB"},
                      {"TMOO", "Calm"}};
    // Version 4 is asked for because TDRC, TSOP and TMOO are frames of ID3v2.4, not of 2.3.
    make("tagged.mp3", {"-c:a", "libmp3lame", "-id3v2_version", "4"}, id3);
    // ... and those ffmpeg's writer cannot write, as the engine adds them.
    std::vector<Id3Frame> frames;
    for (const auto& [id, value] : Tags{{"COMM", "The first comment"},
                                        {"USLT", "La la la"},
                                        {"TSO2", "Band, Some"},
                                        {"UFID:http://musicbrainz.org", kTrackId}}) {
      frames.push_back({id, value});
    }
    // A non-empty result counts as a failure, and the source is then dropped, so that no test runs
    // on a file with half its tags. count() comes first because sources[...] would insert an empty
    // path for a missing name.
    if (sources.count("tagged.mp3") && !addId3Frames(sources["tagged.mp3"], frames).empty()) {
      sources.erase("tagged.mp3");
    }

    // MP4 items: ffmpeg's own, then the sort names and free-form ones.
    const Tags mp4 = {{"title", "The Song"},
                      {"artist", "Someone"},
                      {"album_artist", "Some Band"},
                      {"album", "An Album"},
                      {"composer", "A Composer"},
                      {"copyright", "(c) 2020 Someone"},
                      {"comment", "The first comment"},
                      {"lyrics", "La la la"},
                      {"track", "3/12"},
                      {"disc", "1/2"},
                      {"date", "2020"}};
    make("tagged.m4a", {"-c:a", "aac"}, mp4);
    // An item is its atom type, a name and the value. The name stays empty for a type with a fixed
    // meaning such as soar, and tells free-form "----" items apart.
    std::vector<Mp4TagItem> items;
    items.push_back({"soar", "", "Someone, The"});
    items.push_back({"soaa", "", "Band, Some"});
    for (const auto& [name, value] : Tags{{"COMMENTS", "The second comment"},
                                          {"MusicBrainz Track Id", kTrackId},
                                          {"MusicBrainz Album Id", kAlbumId},
                                          {"replaygain_track_gain", "-6.50 dB"},
                                          {"MOOD", "Calm"}}) {
      items.push_back({"----", name, value});
    }
    // The same rule as for the mp3: the items are added to the finished file, and a failure takes
    // the source out of the map.
    if (sources.count("tagged.m4a") && !addMp4TagItems(sources["tagged.m4a"], items).empty()) {
      sources.erase("tagged.m4a");
    }
  }
  // The paths in the map point into the folder, so the map is emptied along with it.
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
    sources.clear();
  }

  // Converts `source` to `destination`; the output's path, "" on failure.
  std::string convert(const std::string& source, const std::string& destination,
                      std::vector<std::string> extra = {}) {
    // A new base name for each call, out0, out1 and so on, keeps several conversions in one test
    // from meeting in the same folder.
    std::string base = "out" + std::to_string(outputs++);
    std::vector<std::string> args = {"convert", "-q",       sources[source], "--to", destination,
                                     "-o",      out.path(), "--name",        base};
    args.insert(args.end(), extra.begin(), extra.end());
    ProgramRun run = vexa(args);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot be
    // used in a function that returns a string. The next line makes the early return by hand.
    EXPECT_EQ(run.status, 0) << source << " to " << destination << ": " << run.err;
    if (run.status != 0 || run.out.empty()) return "";
    // The program prints the output's path and a newline, and the newline is cut off here. The
    // check for empty output above keeps size() - 1 from wrapping round.
    return run.out.substr(0, run.out.size() - 1);
  }

  static TempDir* dir;
  static std::map<std::string, std::string> sources;
  TempDir out;
  int outputs = 0;
};

TempDir* TagFidelityTest::dir = nullptr;
std::map<std::string, std::string> TagFidelityTest::sources;

// The order matters: expectedTags() uses the value as an index into its table, so a new family
// needs its row at the same place.
enum class Family { kVorbis, kId3, kMp4 };

// The tags as ffprobe names them (in any case) for an output of `family`.
Tags expectedTags(Family family) {
  // These names are the same in all three families. The empty description means that the tag must
  // be absent, so neither of the two comments may end up there.
  Tags tags = {{"title", "The Song"},
               {"album_artist", "Some Band"},
               {"composer", "A Composer"},
               {"copyright", "(c) 2020 Someone"},
               {"comment", "The first comment"},
               {"comments", "The second comment"},
               {"description", ""}};
  // The rows follow the order of Family. Vorbis comments hold number and total apart, 3 and 12,
  // where ID3 and MP4 join them as 3/12, so a conversion between them has to split or join. The
  // Vorbis row's artistsort also shows that TSOP wins in the mp3 source over its later "Not the
  // first". In the ID3 row the empty artistsort demands that the sort name is not left under its
  // Vorbis name too. The track id is missing there because its UFID frame is checked through
  // readId3Frames().
  const Tags each[] = {
      {{"lyrics", "La la la"},
       {"track", "3"},
       {"tracktotal", "12"},
       {"disc", "1"},
       {"disctotal", "2"},
       {"artistsort", "Someone, The"},
       {"albumartistsort", "Band, Some"},
       {"musicbrainz_trackid", kTrackId},
       {"musicbrainz_albumid", kAlbumId},
       {"replaygain_track_gain", "-6.50 dB"},
       {"mood", "Calm"}},
      {{"lyrics-eng", "La la la"},
       {"track", "3/12"},
       {"disc", "1/2"},
       {"artist-sort", "Someone, The"},
       {"tso2", "Band, Some"},
       {"artistsort", ""},
       {"musicbrainz album id", kAlbumId},
       {"replaygain_track_gain", "-6.50 dB"},
       {"tmoo", "Calm"}},
      {{"lyrics", "La la la"},
       {"track", "3/12"},
       {"disc", "1/2"},
       {"sort_artist", "Someone, The"},
       {"sort_album_artist", "Band, Some"},
       {"musicbrainz track id", kTrackId},
       {"musicbrainz album id", kAlbumId},
       {"replaygain_track_gain", "-6.50 dB"},
       {"mood", "Calm"}},
  };
  const Tags& own = each[static_cast<int>(family)];
  tags.insert(tags.end(), own.begin(), own.end());
  return tags;
}

// The whole file decodes without an error.
bool decodes(const std::string& path) {
  // -v error leaves nothing but errors on the error output, and -xerror makes ffmpeg stop at one.
  // The file passes only if the status is 0 and that output is empty.
  ProgramRun run = test::runProgram(
      {"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
  return run.status == 0 && run.err.empty();
}

// Items are compared whole, so an atom or frame with the right value under another name does not
// count.
template <typename List, typename Item>
bool holds(const List& list, const Item& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(TagFidelityTest, EveryTagGoesUnderTheNameTheOutputsPlayersRead) {
  struct Case {
    const char* source;
    const char* destination;
    Family family;
  } cases[] = {
      {"tagged.flac", "mp3", Family::kId3},    {"tagged.flac", "m4a", Family::kMp4},
      {"tagged.flac", "alac", Family::kMp4},   {"tagged.flac", "mp4", Family::kMp4},
      {"tagged.flac", "ogg", Family::kVorbis}, {"tagged.flac", "opus", Family::kVorbis},
      {"tagged.ogg", "mp3", Family::kId3},     {"tagged.ogg", "m4a", Family::kMp4},
      {"tagged.ogg", "flac", Family::kVorbis}, {"tagged.mp3", "ogg", Family::kVorbis},
      {"tagged.mp3", "flac", Family::kVorbis}, {"tagged.mp3", "alac", Family::kMp4},
      {"tagged.m4a", "flac", Family::kVorbis}, {"tagged.m4a", "mp3", Family::kId3},
      {"tagged.m4a", "ogg", Family::kVorbis},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.source) + " to " + c.destination;
    // A missing source or output ends the whole test, since the checks below would have nothing to
    // read. The tag checks use EXPECT, so one run reports all wrong tags of a row.
    ASSERT_TRUE(sources.count(c.source)) << name;
    std::string output = convert(c.source, c.destination);
    ASSERT_FALSE(output.empty()) << name;
    Json probe = probeOrEmpty(output);
    for (const auto& [key, value] : expectedTags(c.family)) {
      EXPECT_EQ(test::fileTag(probe, key), value) << name << ": " << key;
    }
    EXPECT_TRUE(decodes(output)) << name;
    // Tags added after ffmpeg has written the file can change the size of its index, so its place
    // at the front is checked on the finished output. The atoms are then matched with their exact
    // type and spelling, where the table's names hold in any case.
    if (c.family == Family::kMp4) {
      EXPECT_TRUE(test::indexFirst(output)) << name;
      std::vector<Mp4TagItem> items = readMp4TagItems(output);
      EXPECT_TRUE(holds(items, Mp4TagItem{"----", "MusicBrainz Album Id", kAlbumId})) << name;
      EXPECT_TRUE(holds(items, Mp4TagItem{"soar", "", "Someone, The"})) << name;
    }
    if (c.family == Family::kId3) {
      std::vector<Id3Frame> frames = readId3Frames(output);
      EXPECT_TRUE(holds(frames, Id3Frame{"UFID:http://musicbrainz.org", kTrackId})) << name;
      EXPECT_TRUE(holds(frames, Id3Frame{"COMM", "The first comment"})) << name;
      EXPECT_TRUE(holds(frames, Id3Frame{"USLT", "La la la"})) << name;
    }
  }
}

// A container without a family of tag names keeps every tag under the
// name ffmpeg reads; WAV holds only a few RIFF tags.
TEST_F(TagFidelityTest, OtherContainersKeepTheNamesAsRead) {
  for (const char* destination : {"mkv", "tta"}) {
    Json probe = probeOrEmpty(convert("tagged.flac", destination));
    // ffmpeg reads the FLAC's ALBUMARTIST as album_artist, so that is the name expected here,
    // while names it does not translate, such as ARTISTSORT, come through as they are.
    for (const auto& [key, value] : Tags{{"title", "The Song"},
                                         {"album_artist", "Some Band"},
                                         {"comment", "The first comment"},
                                         {"comments", "The second comment"},
                                         {"artistsort", "Someone, The"},
                                         {"musicbrainz_trackid", kTrackId},
                                         {"replaygain_track_gain", "-6.50 dB"}}) {
      EXPECT_EQ(test::fileTag(probe, key), value) << destination << ": " << key;
    }
  }
  Json wav = probeOrEmpty(convert("tagged.flac", "wav"));
  for (const auto& [key, value] : Tags{{"title", "The Song"},
                                       {"artist", "Someone"},
                                       {"comment", "The first comment"},
                                       {"copyright", "(c) 2020 Someone"}}) {
    EXPECT_EQ(test::fileTag(wav, key), value) << "wav: " << key;
  }
}

// The file from Debian's package: its comment, not its COMMENTS, is the
// comment an MP4 player shows, and Ogg keeps both.
TEST_F(TagFidelityTest, TheFirstOfTwoCommentsIsTheComment) {
  const std::string sample = "/usr/share/sonic-pi/samples/perc_swash.flac";
  // The sample belongs to a separate package, so a machine without it skips the test. GTEST_SKIP
  // returns at once, before the path enters the map.
  if (!std::ifstream(sample).good()) GTEST_SKIP() << "sonic-pi-samples is not installed";
  // convert() takes a key of the map and not a path, so the sample has to be entered first. It
  // stays there until the suite is torn down.
  sources["perc_swash.flac"] = sample;
  Json m4a = probeOrEmpty(convert("perc_swash.flac", "m4a"));
  EXPECT_EQ(test::fileTag(m4a, "comment"), "Waving a bamboo staff");
  EXPECT_EQ(test::fileTag(m4a, "comments"), "I release this file into the public domain");
  EXPECT_EQ(test::fileTag(m4a, "description"), "");
  EXPECT_EQ(test::fileTag(m4a, "artist"), "qubodup aka Iwan Gabovitch | qubodup@gmail.com");
  Json ogg = probeOrEmpty(convert("perc_swash.flac", "ogg"));
  EXPECT_EQ(test::fileTag(ogg, "comment"), "Waving a bamboo staff");
  EXPECT_EQ(test::fileTag(ogg, "comments"), "I release this file into the public domain");
  EXPECT_EQ(test::fileTag(ogg, "year"), "2008");
  Json mp3 = probeOrEmpty(convert("perc_swash.flac", "mp3"));
  EXPECT_EQ(test::fileTag(mp3, "comment"), "Waving a bamboo staff");
  // And its 24 bits stay 24 in Apple Lossless.
  std::vector<Json> alac =
      test::streamsOf(probeOrEmpty(convert("perc_swash.flac", "alac")), "audio");
  // The count is asserted first because alac[0] needs an element. ffprobe writes
  // bits_per_raw_sample as a string, hence the comparison with "24" and not a number.
  ASSERT_EQ(alac.size(), 1u);
  EXPECT_EQ(alac[0].value("bits_per_raw_sample", ""), "24");
}

// --meta takes any key, under any family's name for it, and the output
// gets it under its own; an empty value removes the source's tag; where the
// container cannot hold a key the plan says so.
TEST_F(TagFidelityTest, MetaTakesAnyKey) {
  // The source calls the sort name ARTISTSORT and the option uses the MP4 family's sort_artist;
  // the new value has to replace the old one under artistsort. The composer, which no option
  // names, must stay as it was.
  Json ogg = probeOrEmpty(convert("tagged.flac", "ogg",
                                  {"--meta", "mood=Happy", "--meta", "lyrics=", "--meta",
                                   "title=Another Song", "--meta", "sort_artist=Else, Someone"}));
  EXPECT_EQ(test::fileTag(ogg, "mood"), "Happy");
  EXPECT_EQ(test::fileTag(ogg, "lyrics"), "");
  EXPECT_EQ(test::fileTag(ogg, "title"), "Another Song");
  EXPECT_EQ(test::fileTag(ogg, "artistsort"), "Else, Someone");
  EXPECT_EQ(test::fileTag(ogg, "composer"), "A Composer");
  // The other direction: ARTISTSORT is the Vorbis name and must arrive as sort_artist.
  // "MusicBrainz Album Id=" has to remove the tag the FLAC holds as MUSICBRAINZ_ALBUMID, so names
  // are matched across families for removal too. BARCODE has no atom type of its own here and is
  // expected as a free-form item, spelled as given and with its leading zero.
  std::string m4a = convert("tagged.flac", "m4a",
                            {"--meta", "album_artist=Others", "--meta", "ARTISTSORT=Else, Someone",
                             "--meta", "MusicBrainz Album Id=", "--meta", "BARCODE=0123"});
  Json probe = probeOrEmpty(m4a);
  EXPECT_EQ(test::fileTag(probe, "album_artist"), "Others");
  EXPECT_EQ(test::fileTag(probe, "sort_artist"), "Else, Someone");
  EXPECT_EQ(test::fileTag(probe, "musicbrainz album id"), "");
  EXPECT_TRUE(holds(readMp4TagItems(m4a), Mp4TagItem{"----", "BARCODE", "0123"}));
  // TSO2 is the ID3 frame for what the source holds as ALBUMARTISTSORT, "Band, Some"; the value
  // given must be in that frame.
  std::string mp3 = convert("tagged.flac", "mp3", {"--meta", "TSO2=Others, The"});
  EXPECT_TRUE(holds(readId3Frames(mp3), Id3Frame{"TSO2", "Others, The"}));

  // The plan names the tags added after the writer.
  ProgramRun m4aPlan = vexa({"match", sources["tagged.flac"], "--to", "m4a"});
  // The text is compared with its order and its final newline, so a tag added at the end of the
  // list fails as well. soar and soaa are the atoms for the source's ARTISTSORT and
  // ALBUMARTISTSORT.
  EXPECT_NE(
      m4aPlan.out.find("note: tags added to the file after ffmpeg, whose writer leaves them "
                       "out: COMMENTS, soar, soaa, MusicBrainz Track Id, MusicBrainz Album Id, "
                       "replaygain_track_gain, MOOD\n"),
      std::string::npos)
      << m4aPlan.out;

  // A tag the container cannot hold is no error: the plan still ends with status 0 and reports the
  // loss in a note.
  ProgramRun run = vexa({"match", sources["tagged.flac"], "--to", "wav", "--meta", "mood=Calm"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("note: tag mood is not kept: wav files hold no such tag"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace vexa
