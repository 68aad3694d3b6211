// Tracks, end to end: vexa converts a generated film with an English and a
// French audio track, an embedded subtitle and subtitle files beside it;
// ffprobe judges which tracks the output holds, their languages, titles,
// default marks and tags, and how long a clip lasts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/clip_maker.h"
#include "support/media_probe.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using nlohmann::json;

// film.mkv: 4 s of video; audio eng "English" (default) and fra "Francais";
// an embedded English subtitle. Cues at 0.5-1.5 s and 2.5-3 s.
constexpr const char* kCues =
    "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n2\n00:00:02,500 --> 00:00:03,000\nWorld\n";

// Returns the film's path, or "" when ffmpeg fails, which SetUp turns into a failed test. The -map
// options fix the stream order that the tests count on: the video, then the 440 Hz track as audio
// 0, the 660 Hz track as audio 1 and the cues as subtitle 0. The cues lie in a .txt file, so they
// are not a subtitle file beside the film, and "-f srt" tells ffmpeg what they are.
std::string makeFilm(const test::TempDir& dir) {
  std::string cues = dir.file("cues.txt");
  test::writeFile(cues, kCues);
  std::string film = dir.file("film.mkv");
  // Both dispositions are given outright, so the source is known to have the marks {1, 0}. The
  // "comment" and "title" tags belong to the container, not to a stream;
  // StreamEditsAndTagsReachTheOutput removes the one and replaces the other.
  bool ok = test::runFfmpeg({"-f",
                             "lavfi",
                             "-i",
                             "testsrc2=size=160x120:rate=25:duration=4",
                             "-f",
                             "lavfi",
                             "-i",
                             "sine=frequency=440:duration=4",
                             "-f",
                             "lavfi",
                             "-i",
                             "sine=frequency=660:duration=4",
                             "-f",
                             "srt",
                             "-i",
                             cues,
                             "-map",
                             "0:v",
                             "-map",
                             "1:a",
                             "-map",
                             "2:a",
                             "-map",
                             "3:s",
                             "-c:v",
                             "libx264",
                             "-preset",
                             "ultrafast",
                             "-c:a",
                             "aac",
                             "-c:s",
                             "srt",
                             "-metadata:s:a:0",
                             "language=eng",
                             "-metadata:s:a:0",
                             "title=English",
                             "-metadata:s:a:1",
                             "language=fra",
                             "-metadata:s:a:1",
                             "title=Francais",
                             "-metadata:s:s:0",
                             "language=eng",
                             "-disposition:a:0",
                             "default",
                             "-disposition:a:1",
                             "0",
                             "-metadata",
                             "comment=from the camera",
                             "-metadata",
                             "title=Film",
                             film},
                            film);
  return ok ? film : "";
}

// Looks a tag up whatever the case of its key, because Matroska files come back with keys such as
// COMMENT where MP4 has comment. `name` itself is compared as given and must be lower case. A
// missing tag and an empty one both give "".
std::string tag(const json& stream, const std::string& name) {
  if (!stream.contains("tags")) return "";
  for (const auto& [key, value] : stream["tags"].items()) {
    std::string lower = key;
    // std::tolower is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == name) return value.get<std::string>();
  }
  return "";
}

// Matroska leaves an undetermined language out.
std::vector<std::string> languages(const json& probe, const std::string& kind) {
  std::vector<std::string> list;
  for (const json& s : test::streamsOf(probe, kind)) {
    std::string language = tag(s, "language");
    // MP4 writes "und" itself, so filling it in here lets one expected list serve both containers.
    list.push_back(language.empty() ? "und" : language);
  }
  return list;
}

// The cues of the subtitle stream `stream` (s:N) as (start, duration);
// MP4's empty filler samples (2 bytes) left out.
std::vector<std::pair<double, double>> cues(const std::string& path, int stream) {
  // The packets are read rather than the stream's header, since the timing of each cue is what the
  // clip test compares. "s:1" counts among the subtitle streams alone.
  test::ProgramRun run = test::runProgram(
      {"ffprobe", "-v", "error", "-select_streams", "s:" + std::to_string(stream), "-show_entries",
       "packet=pts_time,duration_time,size", "-of", "json", path});
  std::vector<std::pair<double, double>> list;
  // With exceptions turned off, unreadable output gives a discarded value and then an empty list,
  // so the caller's check of the size fails instead of the test ending in an exception.
  json packets = json::parse(run.out, nullptr, false);
  if (packets.is_discarded()) return list;
  for (const json& p : packets["packets"]) {
    // ffprobe writes these numbers as JSON strings. An MP4 text sample begins with a two-byte
    // length, so an empty one has size 2, while "World" takes at least 2 + 5 = 7 bytes in MP4 and
    // 5 in Matroska.
    if (std::stoi(p["size"].get<std::string>()) <= 2) continue;
    list.emplace_back(std::stod(p["pts_time"].get<std::string>()),
                      std::stod(p["duration_time"].get<std::string>()));
  }
  return list;
}

// One 0 or 1 per stream, in the order in which languages() lists the same kind, so the two lists
// can be read side by side.
std::vector<int> defaults(const json& probe, const std::string& kind) {
  std::vector<int> list;
  for (const json& s : test::streamsOf(probe, kind)) list.push_back(s["disposition"]["default"]);
  return list;
}

// GoogleTest builds a new fixture for each test, so each has its own folder and film, and subtitle
// files written by one test are not found by another. Outputs go into the same folder under the
// name "out".
class TracksTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test's body from running, so the tests need not check the film
  // again.
  void SetUp() override {
    film = makeFilm(dir);
    ASSERT_FALSE(film.empty());
  }

  // Converts the film with `options` into out.EXT; the probe of it.
  json convert(const std::string& destination, const std::string& extension,
               std::vector<std::string> options) {
    // Repeated calls write the same out.EXT, so --overwrite is needed for the second case of a
    // loop to get past the first one's output. The extension is a parameter of its own because it
    // can differ from the destination: "mkv" with --audio-only makes out.mka.
    std::vector<std::string> args = {"convert", "-q",       film,     "--to", destination,
                                     "-o",      dir.path(), "--name", "out",  "--overwrite"};
    args.insert(args.end(), options.begin(), options.end());
    test::ProgramRun run = test::runVexa(args);
    // ASSERT_EQ cannot be used in a function that returns a value. After a failure the probe still
    // runs, and the caller's checks may fail as well.
    EXPECT_EQ(run.status, 0) << run.err;
    return test::probeAll(dir.file("out." + extension));
  }

  test::TempDir dir;
  // Empty until SetUp has run; convert() passes it as the source.
  std::string film;
};

// Runs each case once per container, eight conversions in all. The source marks eng as default, so
// "fra,eng" with the marks {1, 0} shows that the mark moves to the track now first instead of
// staying with eng.
TEST_F(TracksTest, LanguagesChooseTheAudioTracksInTheirOrderAndTheFirstIsDefault) {
  // The two lists run in parallel: audioDefaults[i] is the mark of the track whose language is
  // audio[i].
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> audio;
    std::vector<int> audioDefaults;
  };
  // In the last case German is asked for first but is missing, so eng becomes the first track and
  // carries the mark. Passing a language over works as long as another one matches; with none left
  // the command is refused, as the jpn case of the last test shows.
  const std::vector<Case> cases = {
      {{}, {"eng", "fra"}, {1, 0}},  // as the source has them
      {{"--audio-lang", "fra,eng"}, {"fra", "eng"}, {1, 0}},
      {{"--audio-lang", "fr"}, {"fra"}, {1}},          // two-letter codes and names do too
      {{"--audio-lang", "German,eng"}, {"eng"}, {1}},  // a language the file lacks is passed over
  };
  for (const char* destination : {"mkv", "mp4"}) {
    for (const Case& c : cases) {
      std::string name = std::string(destination) + " " + testing::PrintToString(c.options);
      std::vector<std::string> options = c.options;
      options.push_back("--no-sidecars");
      json probe = convert(destination, destination, options);
      EXPECT_EQ(languages(probe, "audio"), c.audio) << name;
      EXPECT_EQ(defaults(probe, "audio"), c.audioDefaults) << name;
      // Choosing audio tracks must not cost the film its video.
      EXPECT_EQ(test::streamsOf(probe, "video").size(), 1u) << name;
    }
  }
}

// The embedded subtitle is English and the file beside the film French. Asking for "fra,eng"
// therefore has to put the file's track ahead of the embedded one and give it the default mark.
TEST_F(TracksTest, SubtitleLanguagesChooseAmongEmbeddedAndSidecarSubtitles) {
  test::writeFile(dir.file("film.fra.srt"), kCues);
  json probe = convert("mkv", "mkv", {"--subtitle-lang", "fra,eng"});
  EXPECT_EQ(languages(probe, "subtitle"), (std::vector<std::string>{"fra", "eng"}));
  EXPECT_EQ(defaults(probe, "subtitle"), (std::vector<int>{1, 0}));

  // None in the languages asked for: none at all.
  probe = convert("mkv", "mkv", {"--subtitle-lang", "ger"});
  // Unlike an audio language that the film lacks, this is no error: convert() has already checked
  // for status 0.
  EXPECT_TRUE(test::streamsOf(probe, "subtitle").empty());
  // The subtitle choice leaves both audio tracks in place.
  EXPECT_EQ(test::streamsOf(probe, "audio").size(), 2u);
}

// A subtitle file belongs to the film when its name is the film's without the extension, then
// optionally a dot and a language. Three files qualify here, and together with the embedded track
// they make four subtitles in each container.
TEST_F(TracksTest, SidecarsBesideTheSourceAreAddedInTheFormTheContainerHolds) {
  test::writeFile(dir.file("film.srt"), kCues);
  test::writeFile(dir.file("film.eng.vtt"), "WEBVTT\n\n00:00.500 --> 00:01.500\nHello\n");
  // The file name says "fr" while the output is expected to say "fra", so the two-letter code is
  // converted on the way.
  test::writeFile(dir.file("film.fr.ass"),
                  "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, "
                  "Fontsize\nStyle: Default,Arial,20\n\n[Events]\nFormat: Layer, Start, End, "
                  "Style, Text\nDialogue: 0,0:00:00.50,0:00:01.50,Default,Hello\n");
  // Another film's subtitles and a name that is no language are left alone.
  test::writeFile(dir.file("film.part2.srt"), kCues);
  // The name starts with the same four letters, but no dot follows them, so a bare prefix
  // comparison would wrongly take it.
  test::writeFile(dir.file("filmography.srt"), kCues);

  struct Case {
    const char* destination;
    const char* extension;
    std::vector<std::string> codecs;
  };
  // The codecs stand in output order: embedded, film.srt, film.eng.vtt, film.fr.ass. Matroska
  // keeps each in its own form, whereas MP4 and WebM get all four converted to the one form
  // expected there.
  const std::vector<Case> cases = {
      {"mkv", "mkv", {"subrip", "subrip", "webvtt", "ass"}},
      {"mp4", "mp4", {"mov_text", "mov_text", "mov_text", "mov_text"}},
      {"webm", "webm", {"webvtt", "webvtt", "webvtt", "webvtt"}},
  };
  for (const Case& c : cases) {
    json probe = convert(c.destination, c.extension, {});
    std::vector<std::string> codecs;
    for (const json& s : test::streamsOf(probe, "subtitle")) codecs.push_back(s["codec_name"]);
    EXPECT_EQ(codecs, c.codecs) << c.destination;
    // The embedded one first, then the sidecar without a language, then by name.
    EXPECT_EQ(languages(probe, "subtitle"), (std::vector<std::string>{"eng", "und", "eng", "fra"}))
        << c.destination;
  }

  // The three files still lie beside the film, so a single subtitle shows that the option, not
  // their absence, left them out.
  json probe = convert("mkv", "mkv", {"--no-sidecars"});
  EXPECT_EQ(languages(probe, "subtitle"), (std::vector<std::string>{"eng"}));
}

// A folder's films share its listing: each still finds its own sidecars
// alone, whatever the others are called, with names given either way.
TEST_F(TracksTest, EachFilmOfAFolderFindsItsOwnSidecars) {
  // The copies get a folder of their own, because the whole folder is given as the source and the
  // outputs must not mix with it.
  test::TempDir in, out;
  for (const char* name : {"a.mkv", "b.mkv", "a.b.mkv"}) {
    std::filesystem::copy_file(film, in.file(name));
  }
  // a.b.srt could be read as a.mkv's subtitle in a language "b" and has to go to a.b.mkv instead.
  // ab.srt belongs to none of the three films. b.fr.srt is written before b.eng.srt, yet the
  // expected order is by name, eng first.
  for (const char* name : {"a.srt", "b.fr.srt", "b.eng.srt", "a.b.srt", "ab.srt"}) {
    test::writeFile(in.file(name), kCues);
  }
  test::ProgramRun run =
      test::runVexa({"convert", "-q", in.path(), "--to", "mkv", "-o", out.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  struct Case {
    const char* output;
    std::vector<std::string> subtitles;  // the embedded one first
  } cases[] = {
      {"a.mkv", {"eng", "und"}},
      {"b.mkv", {"eng", "eng", "fra"}},
      {"a.b.mkv", {"eng", "und"}},  // a.b.srt; "b" is no language of a.srt's film
  };
  for (const Case& c : cases) {
    EXPECT_EQ(languages(test::probeAll(out.file(c.output)), "subtitle"), c.subtitles) << c.output;
  }
}

// The plan has to list the subtitle file as unmatched rather than drop it silently, and the
// conversion itself still succeeds without it.
TEST_F(TracksTest, ADestinationWithoutSubtitlesShowsTheSidecarLeftOutInThePlan) {
  test::writeFile(dir.file("film.fra.srt"), kCues);
  test::ProgramRun run = test::runVexa({"match", film, "--to", "avi", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  json plan = json::parse(run.out);
  bool shown = false;
  for (const json& s : plan["streams"]) {
    // File 0 is the film and file 1 the subtitle beside it, so the embedded subtitle is passed
    // over here. If the plan does not mention file 1, `shown` stays false and the test fails.
    if (s["kind"] == "subtitle" && s["file"] == 1) shown = !s["matched"].get<bool>();
  }
  EXPECT_TRUE(shown) << run.out;
  json probe = convert("avi", "avi", {});
  EXPECT_TRUE(test::streamsOf(probe, "subtitle").empty());
}

TEST_F(TracksTest, StreamEditsAndTagsReachTheOutput) {
  // Edits name a stream as FILE:STREAM, and the stream is counted within its kind: 0:0 is the
  // first audio track for --audio-title and the first subtitle for --subtitle-title. An empty
  // value, as in "comment=", removes the tag.
  json probe = convert("mkv", "mkv",
                       {"--no-sidecars", "--audio-language", "0:1=German", "--audio-title",
                        "0:0=Main", "--subtitle-language", "0:0=spa", "--subtitle-title",
                        "0:0=Signs", "--meta", "comment=", "--meta", "title=New"});
  std::vector<json> audio = test::streamsOf(probe, "audio");
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(tag(audio[0], "title"), "Main");
  EXPECT_EQ(tag(audio[1], "language"), "deu");  // the terminology code
  // Only the language of this track was edited, so its title must come through from the source.
  EXPECT_EQ(tag(audio[1], "title"), "Francais");
  std::vector<json> subtitles = test::streamsOf(probe, "subtitle");
  ASSERT_EQ(subtitles.size(), 1u);
  EXPECT_EQ(tag(subtitles[0], "language"), "spa");
  EXPECT_EQ(tag(subtitles[0], "title"), "Signs");
  EXPECT_EQ(tag(probe["format"], "title"), "New");
  // contains() minds the case of the key, unlike tag(), so both spellings are checked.
  EXPECT_FALSE(probe["format"]["tags"].contains("COMMENT")) << probe["format"].dump();
  EXPECT_FALSE(probe["format"]["tags"].contains("comment")) << probe["format"].dump();

  // An empty title removes the source's.
  probe = convert("mkv", "mkv", {"--no-sidecars", "--audio-title", "0:1="});
  audio = test::streamsOf(probe, "audio");
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(tag(audio[0], "title"), "English");
  // tag() gives "" for a missing title and for an empty one, so either counts as removed. The
  // other track's title above must be untouched.
  EXPECT_EQ(tag(audio[1], "title"), "");
}

// The clip covers 1 s to 3 s of the source. The first cue, 0.5 to 1.5 s, straddles the start and
// is dropped; the second moves from 2.5 to 2.5 - 1 = 1.5 s and keeps its length of 0.5 s.
TEST_F(TracksTest, AClipStartsAtTheStartAndKeepsItsSidecarInStep) {
  test::writeFile(dir.file("film.fra.srt"), kCues);
  for (const char* destination : {"mkv", "mp4"}) {
    json probe = convert(destination, destination, {"--start", "1", "--limit", "2"});
    double duration = std::stod(probe["format"]["duration"].get<std::string>());
    // The length comes out in whole frames, 0.04 s each for the video, so it is not exactly 2 s.
    EXPECT_NEAR(duration, 2.0, 0.15) << destination;
    // The cue at 2.5 s of the source comes 1.5 s into the clip; the one that
    // began before the start is gone.
    std::vector<std::pair<double, double>> sidecar =
        cues(dir.file(std::string("out.") + destination), 1);
    // Subtitle stream 1 is the added file, as the embedded track comes first.
    ASSERT_EQ(sidecar.size(), 1u) << destination;
    EXPECT_NEAR(sidecar[0].first, 1.5, 0.03) << destination;
    EXPECT_NEAR(sidecar[0].second, 0.5, 0.03) << destination;
  }
}

// Without --all-audio one track is kept, the first unless --audio-lang picks another. The
// destination stays "mkv" throughout, while --audio-only changes the extension to mka.
TEST_F(TracksTest, AllAudioGivesAudioFilesEveryTrackWhereTheyHoldThem) {
  json probe = convert("mkv", "mka", {"--audio-only", "--all-audio"});
  EXPECT_EQ(languages(probe, "audio"), (std::vector<std::string>{"eng", "fra"}));
  probe = convert("mkv", "mka", {"--audio-only"});
  EXPECT_EQ(languages(probe, "audio"), (std::vector<std::string>{"eng"}));
  probe = convert("mkv", "mka", {"--audio-only", "--audio-lang", "fra"});
  EXPECT_EQ(languages(probe, "audio"), (std::vector<std::string>{"fra"}));
}

// Status 4 goes with audio tracks that the format or the film cannot provide. Status 2 goes with a
// refused option value, whether wrong in itself, like "xx", or wrong for this film, like stream
// 0:5 or a start at 9 s of 4.
TEST_F(TracksTest, ChoicesThatCannotBeMetAreRefusedWithTheReason) {
  struct Case {
    std::vector<std::string> options;
    int status;
    const char* says;
  };
  // "jpn" is a language that the film lacks and "xx" is no language at all, hence the different
  // statuses. The last text stops after "0:04", which leaves the digits that follow it open.
  const std::vector<Case> cases = {
      {{"--to", "mp3", "--all-audio"}, 4, "mp3 files hold at most 1 audio track(s); 2 are chosen"},
      {{"--to", "mkv", "--audio-lang", "jpn"}, 4, "no audio track in jpn (the file has eng, fra)"},
      {{"--to", "mkv", "--audio-lang", "xx"}, 2, "xx names no language"},
      {{"--to", "mkv", "--audio-language", "0:5=eng"}, 2, "no audio stream 0:5 to edit"},
      {{"--to", "mkv", "--subtitle-title", "one=Signs"}, 2, "give FILE:STREAM=TEXT"},
      {{"--to", "mkv", "--start", "-1"}, 2, "--start"},
      {{"--to", "mkv", "--start", "9"}, 2, "--start 9 is past the end (the file is 0:04"},
  };
  for (const Case& c : cases) {
    // --to comes from the case, since one of them needs mp3.
    std::vector<std::string> args = {"convert", "-q", film, "-o", dir.path(), "--name", "refused"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    test::ProgramRun run = test::runVexa(args);
    std::string name = testing::PrintToString(c.options);
    EXPECT_EQ(run.status, c.status) << name << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << name << ": " << run.err;
  }
}

}  // namespace
}  // namespace vexa
