// The shipped definition's destinations, end to end: the built vexa converts
// clips made by ffmpeg, and ffprobe and a full decode judge what it wrote.
#include <gtest/gtest.h>

#include <cctype>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/media_probe.h"
#include "support/private_vexa.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using test::TempDir;

// Converts a generated clip for each row of a table and compares the container, duration, streams
// and decode result with what the row promises. The row's source name picks a recipe that makes
// the clip in a fresh temporary folder, the program converts it into a second folder, and
// ffprobe's answer is reduced to one list per stream type for the checks to read. Rows share no
// files, so they can run in any order or at once. A separate test has the program check the
// definition and list its destinations, and holds the text and JSON listings to one ordered table.
const char* const kShipped = VEXA_TEST_DATA_DIR "/converter-definition.vexacnv";

using ToolRun = test::ProgramRun;

// Each run has its temporary folder in `dir` (see support/private_vexa.h).
ToolRun vexa(const TempDir& dir, std::vector<std::string> args) {
  // The option goes in front of the command word, so {"destinations"} becomes {"--definition",
  // kShipped, "destinations"}. The vector is a copy, so the caller's arguments stay as they were.
  args.insert(args.begin(), {"--definition", kShipped});
  return test::runVexaWithTemp(dir.path(), args);
}

// What ffprobe says of a file.
struct Probe {
  std::string format;
  double duration = 0;
  std::vector<nlohmann::json> video, audio, subtitle;
};

Probe probe(const TempDir& dir, const std::string& path) {
  ToolRun run =
      test::runProgram({"ffprobe", "-v", "error", "-show_entries",
                        "format=format_name,duration:stream=codec_type,codec_name,profile,"
                        "pix_fmt,channels,sample_rate:stream_disposition=attached_pic",
                        "-of", "json", path});
  // When ffprobe fails or its output does not parse, this goes back as it is: no format, duration
  // 0 and no streams. For a converted file the format check then fails.
  Probe p;
  if (run.status != 0) return p;
  // The last argument turns parse exceptions off; malformed text gives a discarded value instead,
  // which the next line tests.
  nlohmann::json j = nlohmann::json::parse(run.out, nullptr, false);
  if (j.is_discarded()) return p;
  p.format = j["format"].value("format_name", "");
  // ffprobe writes the duration as a JSON string, such as "1.500000", so it is read as text and
  // converted. A missing entry counts as 0.
  p.duration = std::atof(j["format"].value("duration", "0").c_str());
  for (const auto& s : j["streams"]) {
    std::string type = s.value("codec_type", "");
    // Cover art is kept where the container holds it, but is no video.
    bool cover = s.contains("disposition") && s["disposition"].value("attached_pic", 0) == 1;
    // A song with a cover must count as having no video: the rows for song.mp3 expect an empty
    // list here even where the output holds the picture.
    if (type == "video" && !cover) p.video.push_back(s);
    if (type == "audio") p.audio.push_back(s);
    if (type == "subtitle") p.subtitle.push_back(s);
  }
  return p;
}

// The source clip `kind`, about 1.5 seconds long, in `dir`; "" when ffmpeg
// could not make it.
std::string makeSource(const TempDir& dir, const std::string& kind) {
  const std::string video = "testsrc2=size=320x240:rate=25:duration=1.5";
  if (kind == "h264-aac.mp4") return test::makeMp4H264Aac(dir.path(), kind, 1.5);
  if (kind == "mpeg4-mp3.avi") {
    std::string avi = dir.file(kind);
    // The sine source is mono, and "-ac 2" makes the track stereo. The rows for this clip expect 2
    // channels and depend on it.
    bool made =
        test::runFfmpeg({"-f", "lavfi", "-i", video, "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=44100:duration=1.5", "-c:v", "mpeg4",
                         "-q:v", "5", "-c:a", "libmp3lame", "-b:a", "128k", "-ac", "2", avi},
                        avi);
    return made ? avi : "";
  }
  if (kind == "vp8-vorbis-srt.mkv") {
    std::string srt = dir.file("subs.srt");
    // The single cue ends at 1 second, inside the 1.5 seconds of the clip.
    test::writeFile(srt, "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n");
    std::string mkv = dir.file(kind);
    // The tone has no duration of its own and would never end, so "-t 1.5" bounds the whole
    // output. The maps count inputs in the order given: 0 is the picture, 1 the tone, 2 the
    // subtitle file. An input put in between would shift these numbers.
    bool made = test::runFfmpeg(
        {"-f",        "lavfi",     "-i",        video,
         "-f",        "lavfi",     "-i",        "sine=frequency=440:sample_rate=48000",
         "-i",        srt,         "-map",      "0:v",
         "-map",      "1:a",       "-map",      "2:s",
         "-c:v",      "libvpx",    "-deadline", "realtime",
         "-cpu-used", "8",         "-b:v",      "300k",
         "-c:a",      "libvorbis", "-ac",       "2",
         "-c:s",      "srt",       "-t",        "1.5",
         mkv},
        mkv);
    return made ? mkv : "";
  }
  if (kind == "tone.wav") return test::makeWav(dir.path(), kind, 1.5);
  // Mono music with cover art: the picture stream must not make it a video.
  if (kind == "song.mp3") return test::makeMp3WithCover(dir.path(), kind);
  // An unknown name gives the same "" as a failed ffmpeg run, and the test stops on either. A new
  // source name in kCases therefore needs a branch in this function.
  return "";
}

// Rows of kCases fill these fields by position, so a field added in the middle shifts the values
// after it in each row.
struct Case {
  const char* source;
  const char* destination;
  // Depends on the source as well as the destination: ipod gives m4v for mpeg4-mp3.avi but m4a for
  // song.mp3, and mkv gives mka for the song.
  const char* extension;
  // A part is enough because ffprobe names a whole family in one string, such as
  // "mov,mp4,m4a,3gp,3g2,mj2".
  const char* format;   // part of ffprobe's format_name
  const char* video;    // codec, "" for no video stream
  const char* profile;  // H.264 profile, "" when not checked
  const char* audio;
  int channels;
  // The rate of the output, which can differ from the source's: Opus is decoded at 48000 Hz, so
  // tone.wav has 48000 in its opus row and 44100 in its others.
  int samplerate;
  const char* subtitle;  // codec, "" for no subtitle stream
};

// H.264 copied from the source keeps its Constrained Baseline profile;
// converted H.264 shows the profile of the destination's template.
const Case kCases[] = {
    {"h264-aac.mp4", "mp4", "mp4", "mp4", "h264", "Constrained Baseline", "aac", 1, 44100, ""},
    {"mpeg4-mp3.avi", "mp4", "mp4", "mp4", "h264", "High", "aac", 2, 44100, ""},
    {"vp8-vorbis-srt.mkv", "mp4", "mp4", "mp4", "h264", "High", "aac", 2, 48000, "mov_text"},
    {"tone.wav", "mp4", "mp4", "mp4", "", "", "aac", 2, 44100, ""},
    {"mpeg4-mp3.avi", "phone", "mp4", "mp4", "h264", "Main", "aac", 2, 44100, ""},
    {"vp8-vorbis-srt.mkv", "iphone", "mp4", "mp4", "h264", "Main", "aac", 2, 48000, "mov_text"},
    {"mpeg4-mp3.avi", "ipod", "m4v", "mp4", "h264", "Constrained Baseline", "aac", 2, 44100, ""},
    {"song.mp3", "ipod", "m4a", "mp4", "", "", "aac", 1, 44100, ""},
    {"h264-aac.mp4", "mkv", "mkv", "matroska", "h264", "Constrained Baseline", "aac", 1, 44100, ""},
    {"vp8-vorbis-srt.mkv", "mkv", "mkv", "matroska", "vp8", "", "vorbis", 2, 48000, "subrip"},
    {"mpeg4-mp3.avi", "mkv", "mkv", "matroska", "mpeg4", "", "mp3", 2, 44100, ""},
    {"song.mp3", "mkv", "mka", "matroska", "", "", "mp3", 1, 44100, ""},
    {"vp8-vorbis-srt.mkv", "webm", "webm", "webm", "vp8", "", "vorbis", 2, 48000, "webvtt"},
    {"h264-aac.mp4", "webm", "webm", "webm", "vp9", "", "opus", 1, 48000, ""},
    {"mpeg4-mp3.avi", "hevc", "mp4", "mp4", "hevc", "Main", "aac", 2, 44100, ""},
    {"vp8-vorbis-srt.mkv", "hevc", "mp4", "mp4", "hevc", "Main", "aac", 2, 48000, "mov_text"},
    {"tone.wav", "hevc", "mp4", "mp4", "", "", "aac", 2, 44100, ""},
    {"vp8-vorbis-srt.mkv", "av1", "mp4", "mp4", "av1", "Main", "aac", 2, 48000, "mov_text"},
    {"song.mp3", "av1", "mp4", "mp4", "", "", "aac", 1, 44100, ""},
    {"mpeg4-mp3.avi", "web", "mp4", "mp4", "h264", "High", "aac", 2, 44100, ""},
    {"vp8-vorbis-srt.mkv", "web", "mp4", "mp4", "h264", "High", "aac", 2, 48000, ""},
    {"vp8-vorbis-srt.mkv", "tv", "mp4", "mp4", "hevc", "Main", "aac", 2, 48000, "mov_text"},
    {"h264-aac.mp4", "avi", "avi", "avi", "mpeg4", "", "mp3", 1, 44100, ""},
    {"h264-aac.mp4", "mp3", "mp3", "mp3", "", "", "mp3", 1, 44100, ""},
    {"song.mp3", "mp3", "mp3", "mp3", "", "", "mp3", 1, 44100, ""},
    {"h264-aac.mp4", "m4a", "m4a", "mp4", "", "", "aac", 1, 44100, ""},
    {"tone.wav", "m4a", "m4a", "mp4", "", "", "aac", 2, 44100, ""},
    {"mpeg4-mp3.avi", "alac", "m4a", "mp4", "", "", "alac", 2, 44100, ""},
    {"vp8-vorbis-srt.mkv", "flac", "flac", "flac", "", "", "flac", 2, 48000, ""},
    {"song.mp3", "flac", "flac", "flac", "", "", "flac", 1, 44100, ""},
    {"h264-aac.mp4", "ogg", "ogg", "ogg", "", "", "vorbis", 1, 44100, ""},
    {"tone.wav", "opus", "opus", "ogg", "", "", "opus", 2, 48000, ""},
    {"vp8-vorbis-srt.mkv", "wav", "wav", "wav", "", "", "pcm_s16le", 2, 48000, ""},
    {"tone.wav", "wav", "wav", "wav", "", "", "pcm_s16le", 2, 44100, ""},
    {"song.mp3", "tta", "tta", "tta", "", "", "tta", 1, 44100, ""},
    {"h264-aac.mp4", "tta", "tta", "tta", "", "", "tta", 1, 44100, ""},
};

// Each case is a test of its own, so that they run side by side.
class CatalogueCaseTest : public ::testing::TestWithParam<Case> {};

// ASSERT guards the steps whose results later lines need, such as the conversion itself or a
// stream about to be indexed. The other checks use EXPECT, so one run can report several
// mismatches.
TEST_P(CatalogueCaseTest, WritesAFileThatDecodes) {
  const Case& c = GetParam();
  // The clip and the program's temporary folder live in `dir`; `out` receives only the converted
  // file.
  TempDir dir, out;
  const std::string source = makeSource(dir, c.source);
  ASSERT_FALSE(source.empty()) << c.source;
  // Measured rather than assumed, since the song's length is not chosen in this file.
  const double sourceDuration = probe(dir, source).duration;
  const std::string name = std::string(c.source) + " to " + c.destination;
  const std::string base = "out";
  ToolRun run =
      vexa(dir, {"convert", "-q", source, "--to", c.destination, "-o", out.path(), "--name", base});
  ASSERT_EQ(run.status, 0) << name << ": " << run.err;
  const std::string expected = out.file(base + "." + c.extension);
  // With -q the path and one newline must be the whole of standard output. The path is known in
  // advance because --name fixes the stem: "out" and "m4a" give "out.m4a".
  EXPECT_EQ(run.out, expected + "\n") << name;

  Probe p = probe(dir, expected);
  EXPECT_NE(p.format.find(c.format), std::string::npos) << name << ": " << p.format;
  // Codecs work in whole frames and may add padding, so the length can move a little: a source of
  // 1.5 seconds allows 1.25 to 1.75.
  EXPECT_NEAR(p.duration, sourceDuration, 0.25) << name;
  // MP4-family files start playing before they are fully downloaded.
  if (p.format.find("mp4") != std::string::npos) {
    // Files ending in m4a and m4v get here too, since ffprobe reports the same format_name for
    // them as for mp4.
    EXPECT_TRUE(test::indexFirst(expected)) << name << ": moov before mdat";
  }

  // Reads the first character: an empty string starts with its terminating zero and so counts as
  // false. The profile and subtitle fields are tested the same way.
  if (*c.video) {
    ASSERT_EQ(p.video.size(), 1u) << name;
    EXPECT_EQ(p.video[0].value("codec_name", ""), c.video) << name;
    EXPECT_EQ(p.video[0].value("pix_fmt", ""), "yuv420p") << name;
    if (*c.profile) {
      EXPECT_EQ(p.video[0].value("profile", ""), c.profile) << name;
    }
  } else {
    EXPECT_EQ(p.video.size(), 0u) << name;
  }
  ASSERT_EQ(p.audio.size(), 1u) << name;
  EXPECT_EQ(p.audio[0].value("codec_name", ""), c.audio) << name;
  EXPECT_EQ(p.audio[0].value("channels", 0), c.channels) << name;
  // ffprobe gives the sample rate as a string but the channel count as a number, so the two
  // comparisons differ in type.
  EXPECT_EQ(p.audio[0].value("sample_rate", ""), std::to_string(c.samplerate)) << name;
  if (*c.subtitle) {
    ASSERT_EQ(p.subtitle.size(), 1u) << name;
    EXPECT_EQ(p.subtitle[0].value("codec_name", ""), c.subtitle) << name;
  } else {
    EXPECT_EQ(p.subtitle.size(), 0u) << name;
  }

  // A player must get through the whole file without a complaint.
  ToolRun decode =
      test::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", expected, "-f", "null", "-"});
  EXPECT_EQ(decode.status, 0) << name;
  // The status alone is not enough, as ffmpeg can report damaged data and still exit with 0. At
  // "-v error" a clean decode prints nothing, and the null output discards the frames.
  EXPECT_EQ(decode.out + decode.err, "") << name;
}

// "mp4_from_h264_aac_mp4", as gtest wants a test's name.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  // Test names must be unique within the suite, so a destination and source pair may appear only
  // once in kCases.
  std::string name = std::string(info.param.destination) + "_from_" + info.param.source;
  // GoogleTest wants letters, digits and underscores here, so dots and hyphens are replaced. The
  // cast matters because isalnum is undefined for negative values.
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Shipped, CatalogueCaseTest, ::testing::ValuesIn(kCases), caseName);

TEST(CatalogueTest, ShippedDefinitionChecksAndListsItsDestinations) {
  TempDir dir;
  ToolRun check = vexa(dir, {"definition", "check", kShipped});
  EXPECT_EQ(check.status, 0) << check.err;
  // rfind with position 0 can match only at the very start, which makes this a prefix test. The
  // heading is compared letter for letter as the program prints it.
  EXPECT_EQ(check.out.rfind("Defintition Dump\nDestination(mp4)\n", 0), 0u);
  EXPECT_EQ(check.err, "");

  struct Destination {
    const char* code;
    // Whether the "isaudio" property is present in the JSON; its value is not compared.
    bool audio;
  };
  // The order counts: both listings are compared with this table by index, and the last check
  // relies on iphone being entry 2.
  const std::vector<Destination> expected = {
      {"mp4", false},  {"phone", false}, {"iphone", false}, {"ipod", false}, {"mkv", false},
      {"webm", false}, {"hevc", false},  {"av1", false},    {"web", false},  {"tv", false},
      {"avi", false},  {"mp3", true},    {"m4a", true},     {"alac", true},  {"flac", true},
      {"ogg", true},   {"opus", true},   {"wav", true},     {"tta", true}};

  ToolRun list = vexa(dir, {"destinations"});
  ASSERT_EQ(list.status, 0) << list.err;
  std::istringstream lines(list.out);
  std::string line;
  // Declared outside the loop because it holds the number of lines afterwards. The assertion
  // inside the loop catches a list that is too long, the comparison after it one that is too
  // short.
  size_t i = 0;
  for (; std::getline(lines, line); ++i) {
    ASSERT_LT(i, expected.size()) << "extra line: " << line;
    const std::string code = expected[i].code;
    std::vector<std::string> fields;
    std::istringstream split(line);
    // getline yields no field after a trailing tab, so a line with an empty description gives two
    // fields and fails the count below.
    for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
    ASSERT_EQ(fields.size(), 3u) << code << ": " << line;
    EXPECT_EQ(fields[0], code) << "line " << i;
    EXPECT_FALSE(fields[1].empty()) << code << ": a name";
    EXPECT_FALSE(fields[2].empty()) << code << ": a description";
  }
  EXPECT_EQ(i, expected.size());

  ToolRun json = vexa(dir, {"destinations", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // Malformed JSON throws here, which GoogleTest reports as a failure of this test.
  nlohmann::json j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    const std::string code = expected[k].code;
    EXPECT_EQ(j[k]["code"], code) << "entry " << k;
    EXPECT_EQ(j[k]["properties"].contains("isaudio"), expected[k].audio) << code;
    EXPECT_FALSE(j[k]["properties"].contains("isvideo")) << code;
  }
  EXPECT_EQ(j[2]["properties"]["canuse"], "phone") << "iphone";
}

}  // namespace
}  // namespace vexa
