/*
 * Feeds ffmpeg's printed reports to VXMediaReader::parseResultFFMPEG and compares chosen values of
 * the result. A case holds a name, a report and pairs of key and expected text. The key's prefix
 * says where the value sits: "g." for the file, "m." for its tags, "v0.", "a1." or "s0." for a
 * numbered stream, while "streams" counts video, audio and subtitle streams in that order. Whole
 * captured reports are tried first, then single lines and blocks that each isolate one rule, and
 * last values too large or small to believe. The codec formatters and copy-protection checks are
 * also called directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "media/media_reader.h"
#include "report_probe.h"

namespace vexa {
namespace {

using Case = test::ReportCase;

// The shared checker takes the parser as an argument, so this is the one place that ties the
// tables below to ffmpeg's form of report.
void check(const Case& c) { test::checkReport(VXMediaReader::parseResultFFMPEG, c); }

TEST(FfmpegReport, CapturedReports) {
  // Bit rates are expected in units of 1024: 825344 is 806 kb/s and 713728 is 697 kb/s. Rotation
  // is kept clockwise while the display matrix counts counter-clockwise, so a matrix of 90 degrees
  // is expected as 270 and one of -90 as 90. Cover art raises "g.cover" and leaves the video count
  // at 0, so that a song is not taken for a film.
  const Case cases[] = {
      {"mp4 H.264/AAC with stream ids",
       test::readFixture("clip-mp4.ffmpeg.txt"),
       {{"streams", "1/1/0"},
        {"g.duration", "2"},
        {"g.bitrate", "825344"},
        {"m.major_brand", "isom"},
        {"v0.streamno", "0"},
        {"v0.language", ""},
        {"v0.codec", "h264 (avc1)"},
        {"v0.codecinfo", "yuv420p(progressive)"},
        {"v0.width", "320"},
        {"v0.height", "240"},
        {"v0.par", "1"},
        {"v0.dar", "1.33333"},
        {"v0.fps", "25"},
        {"v0.bitrate", "713728"},
        {"v0.handler_name", "VideoHandler"},
        {"a0.streamno", "1"},
        {"a0.language", "eng"},
        {"a0.samplerate", "44100"},
        {"a0.channels", "1"},
        {"a0.codec", "aac (LC) (mp4a / 0x6134706D)"},
        {"a0.bitrate", "0"}}},
      {"mkv with two audio languages and a subtitle",
       test::readFixture("clip-mkv.ffmpeg.txt"),
       {{"streams", "1/2/1"},
        {"g.duration", "2.02"},
        {"g.bitrate", "859136"},
        {"m.ENCODER", "Lavf59.27.100"},
        {"v0.codec", "h264 (Constrained Baseline)"},
        {"a0.streamno", "1"},
        {"a0.language", "eng"},
        {"a0.title", "Main"},
        {"a1.streamno", "2"},
        {"a1.language", "deu"},
        {"s0.streamno", "3"},
        {"s0.language", "fra"},
        {"s0.codec", "subrip"}}},
      {"mp3 with cover art: the picture is no video stream",
       test::readFixture("song-mp3.ffmpeg.txt"),
       {{"streams", "0/1/0"},
        {"a0.streamno", "0"},
        {"a0.codec", "mp3"},
        {"g.cover", "1"},
        {"m.comment", "<absent>"},
        {"m.title", "Test Song"},
        {"m.artist", "Vexa"},
        {"m.album", "Fixtures"},
        {"m.track", "3/12"}}},
      {"display matrix of 90 degrees counter-clockwise",
       test::readFixture("rotated90-mp4.ffmpeg.txt"),
       {{"v0.rotation", "270"}, {"a0.language", "eng"}}},
      {"display matrix of -90 degrees",
       test::readFixture("rotated270-mp4.ffmpeg.txt"),
       {{"v0.rotation", "90"}}},
  };
  for (const Case& c : cases) {
    // An empty report is valid input that parses to no streams, so a fixture that could not be
    // read has to be stopped here, or its mismatches would look like errors of the parser.
    ASSERT_FALSE(c.report.empty()) << c.name << ": fixture missing";
    check(c);
  }
}

TEST(FfmpegReport, DurationLines) {
  // Hours, minutes and seconds add up to seconds: 01:02:03.50 is 3600 + 120 + 3.5 = 3723.5. The
  // bit rate is found with or without the start item before it, and 1500 kb/s becomes 1500 * 1024
  // = 1536000. N/A leaves a value absent, which callers can tell from 0, while a rate of 1e300,
  // too large for any integer type, is expected as 0.
  const Case cases[] = {
      {"with start",
       "Duration: 01:02:03.50, start: 0.000000, bitrate: 1500 kb/s",
       {{"g.duration", "3723.5"}, {"g.bitrate", "1536000"}}},
      {"older form without start",
       "Duration: 00:00:10.00, bitrate: 256 kb/s",
       {{"g.duration", "10"}, {"g.bitrate", "262144"}}},
      {"not available",
       "Duration: N/A, start: 0.000000, bitrate: N/A",
       {{"g.duration", "<absent>"}, {"g.bitrate", "<absent>"}}},
      {"no bit rate",
       "Duration: 00:01:00.00, start: 0.0",
       {{"g.duration", "60"}, {"g.bitrate", "<absent>"}}},
      {"seconds in single precision",
       "Duration: 02:04:11.12, bitrate: 1 kb/s",
       {{"g.duration", "7451.12"}}},
      {"huge bit rate does not overflow",
       "Duration: 00:00:01.00, bitrate: 1e300 kb/s",
       {{"g.bitrate", "0"}}},
      {"empty report", "", {{"streams", "0/0/0"}, {"g.duration", "<absent>"}}},
  };
  for (const Case& c : cases) check(c);
}

// The stream number follows either a colon or a dot, and one that cannot be read gives -1 while
// the stream still counts. Language codes are mapped on the way, "ger" to "deu" and "fre" to
// "fra", and "und" becomes empty text. An id in brackets may stand before the language or without
// one. Lines of input 1 or of a data stream must leave the counts at 0/0/0.
TEST(FfmpegReport, StreamLines) {
  // Items are split at commas, but not at those inside parentheses, or "yuv420p(tv, bt709)" would
  // push the picture size out of place. Aspect terms are divided, 16:15 giving 1.06667, and a zero
  // on either side gives 1 instead of a division by zero. Without an fps item the tbr value
  // serves. In a colour triple the second name is the primaries and the third the transfer; a
  // single name stands for both. "5.1" means 6 channels, an unknown layout 2, and "s32 (24 bit)" a
  // sample size of 24.
  const Case cases[] = {
      {"audio 5.1 with sample size",
       "Stream #0:1(eng): Audio: aac, 48000 Hz, 5.1, s16, 384 kb/s",
       {{"a0.streamno", "1"},
        {"a0.language", "eng"},
        {"a0.codec", "aac"},
        {"a0.samplerate", "48000"},
        {"a0.channels", "6"},
        {"a0.samplesize", "16"},
        {"a0.bitrate", "393216"}}},
      {"stream id before the language",
       "Stream #0:1[0x2](ger): Audio: aac, 48000 Hz, stereo, s16, 128 kb/s",
       {{"a0.streamno", "1"}, {"a0.language", "deu"}, {"a0.channels", "2"}}},
      {"stream id without language",
       "Stream #0:3[0x1c0]: Video: mpeg2video (Main), yuv420p, 720x576 [SAR 16:15 DAR 4:3], 25 fps",
       {{"v0.streamno", "3"}, {"v0.language", ""}, {"v0.width", "720"}, {"v0.par", "1.06667"}}},
      {"video 1080p old numbering",
       "Stream #0.0(und): Video: h264 (High) (avc1 / 0x21), yuv420p, 1920x1080 [SAR 1:1 DAR "
       "16:9], 8000 kb/s, 23.98 fps, 23.98 tbr, 24k tbn, 47.95 tbc",
       {{"v0.streamno", "0"},
        {"v0.language", ""},
        {"v0.codec", "h264 (avc1)"},
        {"v0.codecinfo", "yuv420p"},
        {"v0.width", "1920"},
        {"v0.height", "1080"},
        {"v0.par", "1"},
        {"v0.dar", "1.77778"},
        {"v0.bitrate", "8192000"},
        {"v0.fps", "23.98"},
        {"v0.rotation", ""}}},
      {"comma inside the pixel format",
       "Stream #0:0: Video: h264 (High), yuv420p(tv, bt709), 1280x720 [SAR 1:1 DAR 16:9], 25 fps",
       {{"v0.width", "1280"}, {"v0.height", "720"}, {"v0.dar", "1.77778"}, {"v0.fps", "25"}}},
      {"colour description of an HDR picture",
       "Stream #0:0: Video: hevc (Main 10), yuv420p10le(tv, bt2020nc/bt2020/smpte2084), "
       "320x240 [SAR 1:1 DAR 4:3], 25 fps",
       {{"v0.primaries", "bt2020"}, {"v0.transfer", "smpte2084"}, {"v0.width", "320"}}},
      {"one colour name for all three",
       "Stream #0:0: Video: h264 (High), yuv420p(tv, bt709, progressive), 1280x720, 25 fps",
       {{"v0.primaries", "bt709"}, {"v0.transfer", "bt709"}, {"v0.width", "1280"}}},
      {"range and field order only",
       "Stream #0:0: Video: h264 (High), yuv420p(progressive), 1280x720, 25 fps",
       {{"v0.primaries", "<absent>"}, {"v0.transfer", "<absent>"}}},
      {"older PAR block",
       "Stream #0.0: Video: mpeg4, yuv420p, 640x480 [PAR 1:1 DAR 4:3], 30 tbr",
       {{"v0.codec", "mpeg4"}, {"v0.dar", "1.33333"}, {"v0.fps", "30"}}},
      {"zero aspect terms give 1",
       "Stream #0:0: Video: h264, yuv420p, 640x480 [SAR 0:1 DAR 4:0]",
       {{"v0.par", "1"}, {"v0.dar", "1"}}},
      {"24-bit samples held in 32 bits",
       "Stream #0:0: Audio: pcm_s24le ([1][0][0][0] / 0x0001), 48000 Hz, mono, s32 (24 bit), "
       "1152 kb/s",
       {{"a0.samplesize", "24"}, {"a0.bitrate", "1179648"}}},
      {"32-bit samples",
       "Stream #0:0: Audio: pcm_s32le ([1][0][0][0] / 0x0001), 48000 Hz, mono, s32, 1536 kb/s",
       {{"a0.samplesize", "32"}, {"a0.bitrate", "1572864"}}},
      {"audio with only three items",
       "Stream #0:1: Audio: aac (LC) (mp4a / 0x40), 44100 Hz, stereo, fltp, 128 kb/s",
       {{"a0.channels", "2"},
        {"a0.samplesize", "<absent>"},
        {"a0.bitrate", "0"},
        {"a0.codec", "aac (LC) (mp4a / 0x40)"}}},
      {"layout with a count",
       "Stream #0:1: Audio: pcm, 8000 Hz, 6 channels",
       {{"a0.channels", "6"}}},
      {"unknown layout", "Stream #0:1: Audio: pcm, 8000 Hz, downmix", {{"a0.channels", "2"}}},
      {"subtitle with tag",
       "Stream #0:2(fre): Subtitle: mov_text (tx3g / 0x74)",
       {{"s0.codec", "mov_text"}, {"s0.language", "fra"}}},
      {"subtitle with profile",
       "Stream #0:2: Subtitle: dvd_subtitle (dvdsub)",
       {{"s0.codec", "dvd_subtitle"}}},
      {"bare subtitle", "Stream #0:2: Subtitle:", {{"s0.codec", "unknown"}}},
      {"data streams add nothing",
       "Stream #0:4: Data: bin_data (text / 0x74786574)",
       {{"streams", "0/0/0"}}},
      {"unreadable number", "Stream #0.x: Audio: aac", {{"a0.streamno", "-1"}}},
      {"other inputs are not streams of this file",
       "Stream #1:0: Audio: aac",
       {{"streams", "0/0/0"}}},
      {"copy-protected video", "Stream #0:0: Video: none (drmi / 0x64), 640x480", {{"g.drm", "1"}}},
      {"copy-protected audio",
       "Stream #0:0: Audio: none (drms / 0x64), 44100 Hz",
       {{"g.drm", "1"}}},
  };
  for (const Case& c : cases) check(c);
}

// A "Metadata:" line opens a block, and only the "name : value" lines inside it are tags. They
// belong to the stream announced before the block, or to the file when there is none yet, which is
// why the same rotate tag lands in "v0." in one case and in "m." in the next. A Duration line
// closes the block, so "b : 2" after it is dropped.
TEST(FfmpegReport, MetadataBlocks) {
  // The first value of a tag stays, so the chapter's title B does not replace the file's A, and
  // the language in the stream line wins over a language tag. ARTIST is filed as "artist", but
  // Comment keeps its capital, so names are not lowered across the board. For the matrix, -180.00
  // gives 180 and -0.00 a plain 0, never 360 or "-0"; "nan" leaves the rotation empty, and a
  // matrix with no video stream to hold it is ignored.
  const Case cases[] = {
      {"rotate tag under a video stream",
       "Stream #0:0: Video: h264, yuv420p, 1920x1080\n    Metadata:\n      rotate : 90\n",
       {{"v0.rotation", "90"}, {"v0.rotate", "90"}}},
      {"rotate tag before any stream",
       "  Metadata:\n    rotate : 90\nStream #0:0: Video: h264, yuv420p, 1920x1080\n",
       {{"m.rotate", "90"}, {"v0.rotation", ""}}},
      {"display matrix side data",
       "Stream #0:0: Video: h264, yuv420p, 1920x1080\n    Side data:\n      displaymatrix: "
       "rotation of -90.00 degrees\n",
       {{"v0.rotation", "90"}}},
      {"display matrix of 90.00",
       "Stream #0:0: Video: h264\ndisplaymatrix: rotation of 90.00 degrees",
       {{"v0.rotation", "270"}}},
      {"display matrix of 180",
       "Stream #0:0: Video: h264\ndisplaymatrix: rotation of -180.00 degrees",
       {{"v0.rotation", "180"}}},
      {"display matrix of 0",
       "Stream #0:0: Video: h264\ndisplaymatrix: rotation of -0.00 degrees",
       {{"v0.rotation", "0"}}},
      {"display matrix with no video",
       "displaymatrix: rotation of 90.00 degrees",
       {{"streams", "0/0/0"}}},
      {"display matrix unreadable",
       "Stream #0:0: Video: h264\ndisplaymatrix: rotation of nan degrees",
       {{"v0.rotation", ""}}},
      {"first title wins",
       "  Metadata:\n    title : A\n  Chapter #0:0: start 0.0, end 1.0\n    Metadata:\n      "
       "title : B\n",
       {{"m.title", "A"}}},
      {"tag names normalised",
       "Metadata:\n  ARTIST : X\n  Comment : Y\n",
       {{"m.artist", "X"}, {"m.Comment", "Y"}}},
      {"stream language not replaced by a tag",
       "Stream #0:1(eng): Audio: aac\n    Metadata:\n      language : ger\n",
       {{"a0.language", "eng"}}},
      {"encryption tag", "Metadata:\n  encryption : CENC\n", {{"g.drm", "1"}}},
      {"lines outside a block are not tags", "  title : A\n", {{"m.title", "<absent>"}}},
      {"duration ends a block",
       "Metadata:\n  a : 1\nDuration: 00:00:01.00, bitrate: 1 kb/s\n  b : 2\n",
       {{"m.a", "1"}, {"m.b", "<absent>"}}},
  };
  for (const Case& c : cases) check(c);
}

// The three formatters treat parentheses differently. Video drops the profile when a codec tag
// follows, "h264 (High) (avc1 / 0x21)" giving "h264 (avc1)"; with no tag, h264 keeps its profile
// and mpeg4 loses it. Audio drops a tag that stands alone but keeps the text whole when a profile
// comes before it. Subtitle keeps the bare name.
TEST(FfmpegReport, CodecForms) {
  struct CodecCase {
    const char* kind;
    // The formatter is a column of the table, so one loop serves all three kinds; a plain function
    // pointer can hold them because they are static members.
    std::string (*format)(const std::string&);
    const char* text;
    const char* expected;
  } cases[] = {
      {"video", VXMediaReader::formatFFMPEGVideoCodec, "mpeg4 (Simple Profile) (mp4v / 0x20)",
       "mpeg4 (mp4v)"},
      {"video", VXMediaReader::formatFFMPEGVideoCodec, "mpeg4", "mpeg4"},
      {"video", VXMediaReader::formatFFMPEGVideoCodec, "mpeg4 (Simple Profile)", "mpeg4"},
      {"video", VXMediaReader::formatFFMPEGVideoCodec, "h264 (High) (avc1 / 0x21)", "h264 (avc1)"},
      {"video", VXMediaReader::formatFFMPEGVideoCodec, "h264 (avc1 / 0x21)", "h264 (avc1)"},
      {"video", VXMediaReader::formatFFMPEGVideoCodec, "h264 (High)", "h264 (High)"},
      {"video", VXMediaReader::formatFFMPEGVideoCodec, "", ""},
      {"audio", VXMediaReader::formatFFMPEGAudioCodec, "aac (mp4a / 0x40)", "aac"},
      {"audio", VXMediaReader::formatFFMPEGAudioCodec, "aac (LC) (mp4a / 0x40)",
       "aac (LC) (mp4a / 0x40)"},
      {"subtitle", VXMediaReader::formatFFMPEGSubtitleCodec, "mov_text (tx3g / 0x74)", "mov_text"},
      {"subtitle", VXMediaReader::formatFFMPEGSubtitleCodec, "dvd_subtitle (dvdsub)",
       "dvd_subtitle"},
      {"subtitle", VXMediaReader::formatFFMPEGSubtitleCodec, "subrip", "subrip"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.format(c.text), c.expected) << c.kind << " '" << c.text << "'";
  }
  // The mark is drmi for video and drms for audio, matched in lower case only. The same marks set
  // "g.drm" when they turn up in a stream line.
  EXPECT_TRUE(VXMediaReader::checkDRMInFFMPEGVideoCodec("none (drmi / 0x64)"));
  EXPECT_TRUE(VXMediaReader::checkDRMInFFMPEGAudioCodec("aac (drms)"));
  EXPECT_FALSE(VXMediaReader::checkDRMInFFMPEGAudioCodec("aac (DRMS)"));
}

// A header that says what no file can be leaves the value absent, as if
// it said nothing: no later arithmetic can overflow on it. (The parser's
// own look at the picture size reads the absent side as empty text.)
TEST(FfmpegReport, ValuesOutOfAllReasonReadAsAbsent) {
  // Each stream line is put behind a normal input header, so the report is sound except for the
  // one value under test.
  const std::string head =
      "Input #0, matroska,webm, from 'x.mkv':\n  Duration: 00:00:02.00, start: 0.000000, "
      "bitrate: 806 kb/s\n";
  // Each case also names a good value from the same line, to show that only the bad one is
  // dropped: 320 stays beside the refused height, and 2 channels are still read after the refused
  // sample rate. 2147483647 still fits a 32-bit int, so the height has to be refused by a limit on
  // its size and not by a failed conversion; 2^40 would not fit.
  const Case cases[] = {
      {"a height of 2^31-1",
       head + "  Stream #0:0: Video: h264, yuv420p, 320x2147483647, 25 fps\n",
       {{"v0.width", "320"}, {"v0.height", ""}}},
      {"a width of 0",
       head + "  Stream #0:0: Video: h264, yuv420p, 0x1920, 25 fps\n",
       {{"v0.width", ""}, {"v0.height", "1920"}}},
      {"a frame rate past any camera",
       head + "  Stream #0:0: Video: h264, yuv420p, 320x240, 99999999 fps\n",
       {{"v0.width", "320"}, {"v0.fps", "<absent>"}}},
      {"a sample rate of 2^40 Hz",
       head + "  Stream #0:0: Audio: aac, 1099511627776 Hz, stereo, fltp, 96 kb/s\n",
       {{"a0.samplerate", "<absent>"}, {"a0.channels", "2"}}},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace vexa
