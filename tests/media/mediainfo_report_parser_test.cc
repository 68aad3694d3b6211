/*
 * Feeds mediainfo's text reports to VXMediaReader::parseResult and compares the resulting
 * description with expected properties, without running the tool. Most cases pair a report with a
 * list of keys and values and go through check(), which hands the parser and the case to a shared
 * helper; the last two tests build one-line reports and look at a single property with probe().
 * Keys say where a property sits: "g." for general, "m." for tags, and "v0.", "a1." or "s0." for a
 * stream by kind and position. The value "<absent>" means that the property must not be set at
 * all.
 */
#include <gtest/gtest.h>

#include <string>

#include "media/media_reader.h"
#include "report_probe.h"

namespace vexa {
namespace {

using test::probe;
using Case = test::ReportCase;

// Binds the shared check to this parser, so the tables below hold nothing but reports and
// expectations.
void check(const Case& c) { test::checkReport(VXMediaReader::parseResult, c); }

TEST(MediainfoReport, CapturedReports) {
  // Each list names only the properties of interest, so others in the report go unchecked.
  // "streams" counts video, audio and subtitle streams in that order. Stream numbers run across
  // the kinds: in the mkv report the video is 0, the audios are 1 and 2, and the subtitle is 3.
  // The rotation is counted the other way round from the tag, so the clip tagged 90 is expected to
  // give 270, which is 360 - 90, and the one tagged 270 gives 90.
  const Case cases[] = {
      {"mp4 H.264/AAC",
       test::readFixture("clip-mp4.mediainfo.txt"),
       {{"streams", "1/1/0"},
        {"g.container_type", "mp4"},
        {"g.filesize", "201530"},
        {"g.duration", "2"},
        {"g.bitrate", "806120"},
        {"v0.streamno", "0"},
        {"v0.codec", "AVC"},
        {"v0.codecinfo", "Advanced Video Codec"},
        {"v0.profile", "Constrained Baseline@L1.3"},
        {"v0.width", "320"},
        {"v0.height", "240"},
        {"v0.fps", "25"},
        {"v0.framecount", "50"},
        {"v0.dar", "1.333"},
        {"v0.bitdepth", "8"},
        {"v0.chroma", "4:2:0"},
        {"v0.rotation", "0"},
        // The report says "PPF", then "Progressive".
        {"v0.interlaced", "0"},
        {"a0.streamno", "1"},
        {"a0.codec", "AAC LC"},
        {"a0.channels", "1"},
        {"a0.samplerate", "44100"},
        {"a0.bitrate", "96000"},
        {"a0.language", "eng"}}},
      {"mkv with two audio languages and a subtitle",
       test::readFixture("clip-mkv.mediainfo.txt"),
       {{"streams", "1/2/1"},
        {"g.container_type", "mkv"},
        {"g.duration", "2.023"},
        {"g.application", "Lavf59.27.100"},
        {"v0.interlaced", "0"},
        {"a0.streamno", "1"},
        {"a0.language", "eng"},
        {"a0.title", "Main"},
        {"a1.streamno", "2"},
        {"a1.language", "deu"},
        {"s0.streamno", "3"},
        {"s0.codec", "UTF-8"},
        {"s0.language", "fra"}}},
      {"mp3 with cover art: the image section leaves the audio alone",
       test::readFixture("song-mp3.mediainfo.txt"),
       {{"streams", "0/1/0"},
        {"a0.codec", "MPEG-1 Audio layer 3"},
        {"a0.bitrate", "128000"},
        {"a0.width", "<absent>"},
        {"m.title", "Test Song"},
        {"m.artist", "Vexa"},
        {"m.album", "Fixtures"},
        {"m.track", "3"},
        {"g.cover", "1"}}},
      {"mp4 film: the title comes as Title and Movie name",
       test::readFixture("titled-mp4.mediainfo.txt"),
       {{"m.title", "A Film"}, {"m.artist", "Someone"}, {"m.comment", "Notes"}}},
      {"mkv film: the artist comes under Matroska's own name",
       test::readFixture("titled-mkv.mediainfo.txt"),
       {{"m.title", "A Film"}, {"m.artist", "Someone"}, {"g.cover", "<absent>"}}},
      {"rotate tag 90", test::readFixture("rotated90-mp4.mediainfo.txt"), {{"v0.rotation", "270"}}},
      {"rotate tag 270",
       test::readFixture("rotated270-mp4.mediainfo.txt"),
       {{"v0.rotation", "90"}}},
      // The chapter list comes as "Menu" sections with "Codec : text" and
      // "Language : English" of their own, after the subtitle's section.
      {"mp4 with chapters after a subtitle",
       test::readFixture("chapters-mp4.mediainfo.txt"),
       {{"streams", "1/1/1"},
        {"s0.streamno", "2"},
        {"s0.codec", "Timed"},
        {"s0.language", "fra"},
        {"s0.duration", "<absent>"}}},
  };
  for (const Case& c : cases) {
    // An empty report is valid input and parses to no streams, so a fixture that could not be read
    // would otherwise show up as a row of puzzling mismatches.
    ASSERT_FALSE(c.report.empty()) << c.name << ": fixture missing";
    check(c);
  }
}

TEST(MediainfoReport, Sections) {
  // A header is a kind word on a line of its own, with a number after it or not, and its case
  // counts: "video" opens nothing. Lines after a header belong to that section until the next one.
  // Menu and Image sections must end the stream before them although they add none; otherwise the
  // menu's "English" would overwrite the subtitle's French. A line that is neither header nor key,
  // such as the rest of a wrapped title, is passed over and leaves the section open.
  const Case cases[] = {
      {"empty report", "", {{"streams", "0/0/0"}}},
      {"foreign text", "hello world\n\x01\x02\xff : :\n::::\n#\n", {{"streams", "0/0/0"}}},
      {"stream numbers follow report order",
       "Audio\nCodec : AAC\n\nVideo\nCodec : AVC\n",
       {{"a0.streamno", "0"}, {"v0.streamno", "1"}, {"a0.codec", "AAC"}, {"v0.codec", "AVC"}}},
      {"numbered headers",
       "General\nVideo\nAudio #1\nAudio #2\nText #1\n",
       {{"streams", "1/2/1"}, {"a0.streamno", "1"}, {"a1.streamno", "2"}, {"s0.streamno", "3"}}},
      {"two-digit stream numbers still head a stream",
       "Audio #9\nLanguage : en\nAudio #10\nLanguage : de\n",
       {{"streams", "0/2/0"}, {"a0.language", "eng"}, {"a1.language", "deu"}}},
      {"menu after text does not change the subtitle",
       "Text\nLanguage : French\n\nMenu\nLanguage : English\n",
       {{"s0.language", "fra"}}},
      {"numbered menu adds no stream",
       "Text\nLanguage : French\nMenu #1\nLanguage : English\n",
       {{"streams", "0/0/1"}, {"s0.language", "fra"}}},
      {"image after audio does not change the audio",
       "Audio\nCodec : MPA1L3\nImage\nCodec : JPEG\nWidth : 64\n",
       {{"a0.codec", "MPA1L3"}}},
      {"a wrapped value is no header",
       "Audio\nTitle : first line\nsecond line\nLanguage : German\n",
       {{"a0.title", "first line"}, {"a0.language", "deu"}}},
      {"general again after a stream",
       "Video\nGeneral\nFile size : 12\n",
       {{"g.filesize", "12"}, {"v0.filesize", "<absent>"}}},
      {"colour description of an HDR picture",
       "Video\nColor primaries : BT.2020\nTransfer characteristics : PQ\n"
       "transfer_characteristics_Source : Container / Stream\n",
       {{"v0.primaries", "BT.2020"}, {"v0.transfer", "PQ"}}},
      {"chroma subsampling of a video stream",
       "Video\nChroma subsampling : 4:4:4\nAudio\nChroma subsampling : 4:2:2\n",
       {{"v0.chroma", "4:4:4"}, {"a0.chroma", "<absent>"}}},
      {"a lower-case kind word is no header",
       "Video\nvideo\nWidth : 640\n",
       {{"streams", "1/0/0"}, {"v0.width", "640"}}},
  };
  for (const Case& c : cases) check(c);
}

TEST(MediainfoReport, Keys) {
  // mediainfo repeats a key with the value written for people, so a later "7s 451ms" must not
  // replace the plain 7451, which becomes 7.451 seconds. Without a frame rate, the rate is worked
  // out: 179 frames in 7.160 seconds give 25. An original frame rate counts only if there is no
  // other. The large file size, 3221225472, is above the signed 32-bit limit of 2147483647, so it
  // would be damaged by a plain int.
  const Case cases[] = {
      {"key case ignored", "Video\nframe RATE : 25.000\n", {{"v0.fps", "25"}}},
      {"only the plain rendering counts",
       "Video\nDuration : 7451\nDuration : 7s 451ms\n",
       {{"v0.duration", "7.451"}}},
      {"fps from frames and duration",
       "Video\nDuration : 7160\nFrame count : 179\n",
       {{"v0.fps", "25"}}},
      {"original frame rate only when none",
       "Video\nFrame rate : 25.000\nOriginal frame rate : 29.970\n",
       {{"v0.fps", "25"}}},
      {"original frame rate as fallback",
       "Video\nOriginal frame rate : 29.970\n",
       {{"v0.fps", "29.97"}}},
      {"large file size", "General\nFile size : 3221225472\n", {{"g.filesize", "3221225472"}}},
      {"general bit rate stops at the point",
       "General\nBit rate : 1500.7\n",
       {{"g.bitrate", "1500"}}},
      {"audio bit rate with unit ignored",
       "Audio\nBit rate : 128000\nBit rate : 128 kb/s\n",
       {{"a0.bitrate", "128000"}}},
      {"value keeps its colons",
       "General\nWriting Application : tool: v1\n",
       {{"g.application", "tool: v1"}}},
      {"playtime in milliseconds", "Audio\nPlayTime : 2500\n", {{"a0.duration", "2.5"}}},
      {"track position", "General\nTrack name/Position : 3/12\n", {{"m.track", "3"}}},
      {"audio language mapped", "Audio\nLanguage : English\n", {{"a0.language", "eng"}}},
      {"unknown language kept lower-cased",
       "Audio\nLanguage : Klingon\n",
       {{"a0.language", "klingon"}}},
      {"codec info",
       "Video\nCodec/Info : Advanced Video Codec\n",
       {{"v0.codecinfo", "Advanced Video Codec"}}},
      {"rotation", "Video\nRotation : 90.000\nRotation : 90\xc2\xb0\n", {{"v0.rotation", "90"}}},
      {"no drm from mediainfo", "General\nEncryption : yes\n", {{"g.drm", "<absent>"}}},
  };
  for (const Case& c : cases) check(c);
}

TEST(MediainfoReport, Channels) {
  // The number is taken from the digits at the start of the value, so "8 / 6" gives 8 and "2
  // channels" gives 2. With no digit in front, as in "many", "-2" or an empty value, the property
  // stays unset and is not stored as 0.
  struct ChannelCase {
    const char* value;
    const char* channels;
  } cases[] = {{"6", "6"},           {"2 channels", "2"}, {"8 / 6", "8"},
               {"many", "<absent>"}, {"", "<absent>"},    {"-2", "<absent>"}};
  for (const auto& c : cases) {
    // The report ends without a line break here, so this also covers a last line that is cut off
    // at the end of the text.
    VXMediaInfoPtr info = VXMediaReader::parseResult(std::string("Audio\nChannel(s) : ") + c.value);
    EXPECT_EQ(probe(*info, "a0.channels"), c.channels) << "'" << c.value << "'";
  }
}

TEST(MediainfoReport, Interlacement) {
  // `lines` is the first value and may carry a second "Interlacement" line after it, as in real
  // reports that give a short form and then a long one. "PPF" and "Progressive", in whatever case,
  // mean not interlaced; the other values here mean interlaced. The second line must not turn the
  // first one's answer around.
  struct InterlaceCase {
    const char* lines;
    const char* interlaced;
  } cases[] = {
      {"PPF", "0"},
      {"Progressive", "0"},
      {"PROGRESSIVE", "0"},
      {"progressive", "0"},
      {"PPF\nInterlacement : Progressive", "0"},
      {"TFF", "1"},
      {"Interlaced", "1"},
      {"MBAFF", "1"},
      {"TFF\nInterlacement : Top Field First", "1"},
  };
  for (const auto& c : cases) {
    // Only the first key is added here; a row with two lines brings its second key along in its
    // own text.
    VXMediaInfoPtr info =
        VXMediaReader::parseResult(std::string("Video\nInterlacement : ") + c.lines + "\n");
    EXPECT_EQ(probe(*info, "v0.interlaced"), c.interlaced) << "'" << c.lines << "'";
  }
}

}  // namespace
}  // namespace vexa
