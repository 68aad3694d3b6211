// The reader with the real mediainfo and ffmpeg on clips made by ffmpeg, and
// with stand-in tools where the arguments themselves are under test.
#include "media/media_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "attribute/attribute.h"
#include "base/diagnostics.h"
#include "media/matroska_tracks.h"
#include "support/clip_maker.h"
#include "support/temp_dir.h"
#include "task/tool_lookup.h"

namespace vexa {
namespace {

using test::TempDir;

// A definition whose containers are all read by `reader`.
std::unique_ptr<VXDefinition> definitionReadBy(const std::string& reader) {
  // Ownership goes to the caller, who must keep the definition alive as long as a VXMediaReader
  // built on its bare pointer is in use.
  auto d = std::make_unique<VXDefinition>();
  VXAttributeMap props;
  props.set("reader", std::make_shared<VXAttributeString>(reader));
  // Extensions left out of these lists matter as much as those in them: avi and qt are not
  // declared, and the tests on undeclared files rely on that.
  d->add_container("mp4", {"mp4", "m4v", "mov"}, props);
  d->add_container("matroska", {"mkv"}, props);
  d->add_container("mp3", {"mp3"}, props);
  // Declared so that a file called "--LogFile=x.txt" reaches the reader under test. An undeclared
  // extension falls back to ffmpeg, and the mediainfo case with that name would then run the wrong
  // tool.
  d->add_container("text", {"txt"}, props);
  return d;
}

// These are values of the "reader" attribute, so each can go straight to read(). Tests also
// compare against them to pick the expected codec names, which differ between the tools.
const char* const kReaders[] = {"mediainfo", "ffmpeg"};

// Googletest builds a new fixture for each test, so the directory and the collected diagnostics
// start out empty. The tool directories and both sinks are global state, however, and have to be
// set anew and cleared around each test.
class MediaReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Undoes what an earlier test may have set: some point the lookup at a temporary directory and
    // leave it so, and that directory is gone by now.
    setToolDirectories({});
    // Messages are appended with no separator, so a test that compares diag sees them run together
    // as one string.
    setDiagnosticSink([this](std::string_view t) { diag.append(t); });
    setLogSink(discardingSink());
  }
  void TearDown() override {
    // The sink's lambda holds a pointer to this fixture, which is destroyed right after TearDown.
    // Left in place, the next diagnostic would write into a dead object.
    setDiagnosticSink(nullptr);
    setLogSink(nullptr);
  }

  // The definition is a local that outlives the temporary reader, but both are gone when the
  // caller gets the description, which therefore has to stand on its own.
  VXMediaInfoPtr read(const std::string& reader, const std::string& path) {
    auto d = definitionReadBy(reader);
    return VXMediaReader(d.get()).readMediaInfo(path);
  }

  TempDir dir;
  std::string diag;
};

TEST_F(MediaReaderTest, ReadsGeneratedClipsThroughBothReaders) {
  // The makers give an empty path when no clip could be made, which the assertion below turns into
  // a clear stop instead of a string of reader failures.
  std::string mp4 = test::makeMp4H264Aac(dir.path());
  std::string mkv = test::makeMkvTwoAudioAndSubtitle(dir.path());
  std::string rotated = test::makeRotatedMp4(dir.path(), 90);
  ASSERT_FALSE(mp4.empty() || mkv.empty() || rotated.empty());

  // What both tools must agree on for one clip. audioLanguages needs one entry for each of the
  // `audios` streams, because the loop below indexes it by stream number. The rotated clip swaps
  // its sides: a 320x240 picture turned by 90 degrees is shown as 240x320.
  struct Case {
    const char* name;
    std::string path;
    size_t videos, audios, subtitles;
    int width, height;  // display dimensions of the first video
    std::vector<std::string> audioLanguages;
    std::string subtitleLanguage;
  } cases[] = {
      {"mp4", mp4, 1, 1, 0, 320, 240, {""}, ""},
      {"mkv", mkv, 1, 2, 1, 320, 240, {"eng", "deu"}, "fra"},
      {"rotated by 90", rotated, 1, 1, 0, 240, 320, {""}, ""},
  };
  for (const char* reader : kReaders) {
    for (const Case& c : cases) {
      std::string label = std::string(c.name) + " via " + reader;
      VXMediaInfoPtr info = read(reader, c.path);
      ASSERT_TRUE(info) << label;
      EXPECT_EQ(info->getFullPath(), c.path) << label;
      // In seconds. Only a lower bound is checked, so small differences in how the tools and
      // containers measure the end do not matter.
      EXPECT_GT(info->getDuration(), 1.5) << label;
      // The three counts are asserted, not just expected, because the lines below index into these
      // vectors and a short one would be read past its end.
      ASSERT_EQ(info->videoStreams.size(), c.videos) << label;
      ASSERT_EQ(info->audioStreams.size(), c.audios) << label;
      ASSERT_EQ(info->subtitleStreams.size(), c.subtitles) << label;
      EXPECT_EQ(info->videoStreams[0]->getWidth(), c.width) << label;
      EXPECT_EQ(info->videoStreams[0]->getHeight(), c.height) << label;
      EXPECT_NEAR(info->videoStreams[0]->getFPS(), 25.0, 0.01) << label;
      EXPECT_FALSE(info->videoStreams[0]->getInterlaced()) << label;
      // mediainfo names codecs only in its legacy report.
      std::string videoCodec = std::string(reader) == "mediainfo" ? "AVC" : "h264";
      EXPECT_NE(info->videoStreams[0]->getCodec().find(videoCodec), std::string::npos) << label;
      for (size_t i = 0; i < c.audios; ++i) {
        EXPECT_EQ(info->audioStreams[i]->getLanguage(), c.audioLanguages[i]) << label << " #" << i;
        EXPECT_EQ(info->audioStreams[i]->getChannels(), 1) << label << " #" << i;
        std::string audioCodec = std::string(reader) == "mediainfo" ? "AAC" : "aac";
        // rfind with position 0 matches only at the start, so this is a prefix test: "AAC LC"
        // passes for "AAC", whatever profile the tool adds after the name.
        EXPECT_EQ(info->audioStreams[i]->getCodec().rfind(audioCodec, 0), 0u) << label << " #" << i;
        EXPECT_EQ(info->audioStreams[i]->getSampleRate(), 44100) << label << " #" << i;
      }
      if (c.subtitles) {
        EXPECT_EQ(info->subtitleStreams[0]->getLanguage(), c.subtitleLanguage) << label;
      }
      EXPECT_FALSE(info->isDRM()) << label;
    }
  }
}

// Every property of a description, general, tags and streams, by a name that
// says where it is; but the frame count, which only a full read may give and
// which nothing reads once the frame rate is known.
std::map<std::string, std::string> flatten(const VXMediaInfo& info) {
  // The prefixes keep equal names apart: the general duration stays "duration" while the first
  // video's becomes "v0.duration". As the number is the position in the vector, two descriptions
  // with the same streams in a different order compare as different.
  std::map<std::string, std::string> all;
  auto add = [&](const std::string& where, const VXInfo& part) {
    // A property's value is itself a pair, and its second half is the text that is compared.
    for (const auto& [name, value] : part.properties) {
      if (name != "framecount") all[where + name] = value.second;
    }
  };
  add("", info);
  add("tag.", info.meta);
  for (size_t i = 0; i < info.videoStreams.size(); ++i) {
    add("v" + std::to_string(i) + ".", *info.videoStreams[i]);
  }
  for (size_t i = 0; i < info.audioStreams.size(); ++i) {
    add("a" + std::to_string(i) + ".", *info.audioStreams[i]);
  }
  for (size_t i = 0; i < info.subtitleStreams.size(); ++i) {
    add("s" + std::to_string(i) + ".", *info.subtitleStreams[i]);
  }
  return all;
}

// The shallow read of MP4 and Matroska must lose nothing the engine reads:
// each clip is one where mediainfo's shallow report differs from its full
// one or where a shallow parse could miss a stream's length.
TEST_F(MediaReaderTest, AShallowReadDescribesAsMuchAsAFullOne) {
  // Two generated inputs of three seconds, a picture at 25 frames per second and a tone. They come
  // first in each command line, since ffmpeg applies options to the next file named: the codec
  // options after them belong to the output.
  const std::vector<std::string> picture = {
      "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:d=3", "-f", "lavfi", "-i", "sine=d=3"};
  // The name is also the file name, and its extension is what makes ffmpeg choose the container.
  struct Case {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      // HEVC in Matroska: frame rate and count come from the frames alone.
      {"hevc.mkv",
       {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none", "-pix_fmt",
        "yuv420p10le", "-c:a", "ac3"}},
      {"fragmented.mp4",
       {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-movflags",
        "frag_keyframe+empty_moov"}},
      {"interlaced.mkv",
       {"-vf", "interlace", "-c:v", "libx264", "-preset", "ultrafast", "-flags", "+ildct+ilme",
        "-c:a", "aac"}},
      {"vp9.mkv", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a", "libopus"}},
      {"rotated.mov",
       {"-c:v", "libx264", "-preset", "ultrafast", "-metadata:s:v", "rotate=270", "-c:a",
        "pcm_s16le", "-metadata", "title=Shallow"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = picture;
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string path = dir.file(c.name);
    args.push_back(path);
    ASSERT_TRUE(test::runFfmpeg(args, path)) << c.name;
    VXMediaInfoPtr shallow = read("mediainfo", path);
    // The full read bypasses the reader, which would choose the shallow one for these files:
    // mediainfo runs without --ParseSpeed and its report goes directly to the parser.
    VXMediaInfoPtr full =
        VXMediaReader::parseResult(test::captureOutput({"mediainfo", "-f", "--Legacy", path}));
    // The parser saw only the report's text, while the reader notes the path it was given. Setting
    // it here keeps the path from counting as a difference.
    full->setFullPath(path);
    // Two empty descriptions would also be equal, so this and the duration check make sure there
    // is something to compare.
    ASSERT_FALSE(shallow->videoStreams.empty()) << c.name;
    EXPECT_GT(shallow->getDuration(), 2.5) << c.name;
    EXPECT_EQ(flatten(*shallow), flatten(*full)) << c.name;
  }
}

TEST_F(MediaReaderTest, AShallowReportWithoutAFrameRateIsReadAgainInFull) {
  // A stand-in that records its arguments and leaves the frame rate out of
  // a shallow report.
  TempDir tools;
  // The report always holds a video section, but the "Frame rate" line is printed only when no
  // argument contains ParseSpeed. Arguments are appended, so the file shows the number and the
  // order of the runs.
  test::writeScript(tools.file("mediainfo"),
                    "echo \"$*\" >> \"" + tools.file("args") +
                        "\"\n"
                        "printf 'General\\nDuration : 2000\\n\\nVideo\\nDuration : 2000\\n'\n"
                        "case \"$*\" in *ParseSpeed*) ;; *) echo 'Frame rate : 25.000' ;; esac\n");
  setToolDirectories({tools.path()});
  std::string path = dir.file("clip.mkv");
  // The length is given because the bytes contain zeros: without it the string would end after
  // five of them. They are enough to be taken for Matroska and get a shallow read, but hold no
  // track list, so the header cannot supply the frame rate and only a second run can.
  test::writeFile(path, std::string("\x1A\x45\xDF\xA3\x01\x00\x00\x00", 8));
  VXMediaInfoPtr info = read("mediainfo", path);
  ASSERT_EQ(info->videoStreams.size(), 1u);
  EXPECT_EQ(info->videoStreams[0]->getFPS(), 25.0);
  // The shallow run comes first, and the second differs only by lacking --ParseSpeed.
  EXPECT_EQ(test::readFile(tools.file("args")),
            "-f --Legacy --ParseSpeed=0 " + path + "\n-f --Legacy " + path + "\n");
}

// ffmpeg's Matroska files declare each video track's default duration in the
// header, which the shallow report leaves out: the rate comes from there,
// with the one shallow run of mediainfo (a wrapper records its runs).
TEST_F(MediaReaderTest, MatroskaTakesItsFrameRateFromTheHeaderInOneRead) {
  TempDir tools;
  // Needs the real tool at /usr/bin/mediainfo. The wrapper passes its arguments on unchanged and
  // adds nothing to the output, so the reader gets a true report.
  test::writeScript(tools.file("mediainfo"), "echo \"$*\" >> \"" + tools.file("runs") +
                                                 "\"\nexec /usr/bin/mediainfo \"$@\"\n");
  struct Case {
    const char* name;
    const char* rate;  // as given to ffmpeg
    // Rounded to three decimals: 30000/1001 is 29.97003, but the report says 29.970.
    double fps;        // as a full read reports it
    std::vector<std::string> codec;
  } cases[] = {
      {"pal.mkv", "25", 25.0, {"-c:v", "libx264", "-preset", "ultrafast"}},
      {"ntsc.mkv", "30000/1001", 29.97, {"-c:v", "libx264", "-preset", "ultrafast"}},
      {"film.mkv", "24000/1001", 23.976, {"-c:v", "mpeg4"}},
      {"fifty.mkv", "50", 50.0, {"-c:v", "libvpx-vp9", "-deadline", "realtime"}},
  };
  for (const Case& c : cases) {
    std::string path = dir.file(c.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     std::string("testsrc2=size=160x120:d=1:rate=") + c.rate};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back(path);
    ASSERT_TRUE(test::runFfmpeg(args, path)) << c.name;
    // Taken before the wrapper is put in place, so that this run is not counted with the reader's.
    VXMediaInfoPtr full =
        VXMediaReader::parseResult(test::captureOutput({"mediainfo", "-f", "--Legacy", path}));
    ASSERT_EQ(full->videoStreams.size(), 1u) << c.name;
    EXPECT_NEAR(full->videoStreams[0]->getFPS(), c.fps, 0.0005) << c.name;

    // Clears the runs of the previous case. On the first pass there is no such file yet, and the
    // failed removal does no harm.
    std::remove(tools.file("runs").c_str());
    setToolDirectories({tools.path()});
    VXMediaInfoPtr info = read("mediainfo", path);
    setToolDirectories({});
    ASSERT_EQ(info->videoStreams.size(), 1u) << c.name;
    // The rate from the header has to be rounded as the report rounds it. An unrounded 29.97003
    // would fail here against 29.97.
    EXPECT_DOUBLE_EQ(info->videoStreams[0]->getFPS(), full->videoStreams[0]->getFPS()) << c.name;
    // Exactly one line: a second, full run would add another and show that the header had not been
    // used.
    EXPECT_EQ(test::readFile(tools.file("runs")), "-f --Legacy --ParseSpeed=0 " + path + "\n")
        << c.name;
  }
}

// The header walk answers nothing, rather than a wrong rate, for what is
// not a whole Matroska track list.
TEST_F(MediaReaderTest, AMatroskaHeaderCutShortOrMissingGivesNoRate) {
  // The tone adds an audio track, so that the walk has a track it must pass over.
  std::string mkv = dir.file("a.mkv");
  ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:d=1:rate=25", "-f",
                               "lavfi", "-i", "sine=d=1", "-c:v", "mpeg4", "-c:a", "mp2", mkv},
                              mkv));
  std::string bytes = test::readFile(mkv);
  auto rates = [](const std::string& data) {
    return matroskaVideoFrameRates(reinterpret_cast<const unsigned char*>(data.data()),
                                   data.size());
  };
  // At 25 frames per second a frame lasts 40 ms, a whole number of nanoseconds, so the rate comes
  // out as exactly 25 and can be compared without a tolerance.
  EXPECT_EQ(rates(bytes), std::vector<double>{25.0}) << "the audio track is no video";
  // The track list's ID comes first in the seek index that points to it.
  const std::string tracksId = "\x16\x54\xAE\x6B";
  // Searching from one past the first match finds the track list itself. If the ID does not occur
  // at all, npos + 1 wraps to 0, the second search fails too, and the assertion stops the test.
  size_t tracks = bytes.find(tracksId, bytes.find(tracksId) + 1);
  ASSERT_NE(tracks, std::string::npos);
  // The damaged inputs are built from the good file, so each differs from it in a known way. In
  // the last one the track list's ID is overwritten with a cluster's; both are four bytes long, so
  // everything after it stays where it was.
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"EBML header alone", bytes.substr(0, 40)},
      {"cut inside the track list", bytes.substr(0, tracks + 20)},
      {"not Matroska",
       "\x00\x00\x00\x18"
       "ftypisom" +
           bytes.substr(12)},
      {"no track list before the first cluster",
       bytes.substr(0, tracks) + "\x1F\x43\xB6\x75" + bytes.substr(tracks + 4)},
  };
  for (const Case& c : cases) EXPECT_TRUE(rates(c.data).empty()) << c.name;
}

TEST_F(MediaReaderTest, ContainerTypeComesFromThePathOrTheReport) {
  // The capitals in the extension make the two readers distinguishable, as only one of them
  // lower-cases it.
  std::string mp4 = test::makeMp4H264Aac(dir.path(), "Clip.M4V");
  ASSERT_FALSE(mp4.empty());
  // ffmpeg: the lower-cased extension of the path; mediainfo: the report's.
  EXPECT_EQ(read("ffmpeg", mp4)->getContainerType(), "m4v");
  EXPECT_EQ(read("mediainfo", mp4)->getContainerType(), "M4V");
}

// mediainfo opens no path that is not UTF-8; the reader must still
// describe such a file, with what its name tells.
TEST_F(MediaReaderTest, ANameThatIsNotUtf8IsReadLikeAnyOther) {
  std::string mp4 = test::makeMp4H264Aac(dir.path(), "Clip.M4V");
  ASSERT_FALSE(mp4.empty());
  // 0xE9 is an accented e in Latin-1. In UTF-8 it would open a three-byte sequence, and as a dot
  // follows instead of a continuation byte, the name is not valid UTF-8.
  std::string latin1 = dir.file("caf\xe9.M4V");
  // A copy has the same content, so whatever differs between the two descriptions below can only
  // come from the name.
  std::filesystem::copy_file(mp4, latin1);
  for (const char* reader : kReaders) {
    VXMediaInfoPtr plain = read(reader, mp4), named = read(reader, latin1);
    ASSERT_EQ(named->videoStreams.size(), 1u) << reader;
    EXPECT_EQ(named->audioStreams.size(), 1u) << reader;
    EXPECT_EQ(named->getFullPath(), latin1) << reader;
    // Compared within one reader, because the readers differ from each other: ffmpeg gives "m4v"
    // and mediainfo "M4V" for both names.
    EXPECT_EQ(named->getContainerType(), plain->getContainerType()) << reader;
    EXPECT_EQ(named->getDuration(), plain->getDuration()) << reader;
  }
}

TEST_F(MediaReaderTest, TheCoverOfAnMp3IsNoVideoStreamToEitherReader) {
  std::string mp3 = test::makeMp3WithCover(dir.path());
  ASSERT_FALSE(mp3.empty());
  VXMediaInfoPtr viaFfmpeg = read("ffmpeg", mp3);
  ASSERT_EQ(viaFfmpeg->audioStreams.size(), 1u);
  EXPECT_EQ(viaFfmpeg->audioStreams[0]->getCodec(), "mp3");
  // ffmpeg lists an attached picture as a video stream. It has to end up as the cover instead, or
  // a song would look like a film.
  EXPECT_EQ(viaFfmpeg->videoStreams.size(), 0u);
  EXPECT_TRUE(viaFfmpeg->hasCover());
  EXPECT_EQ(viaFfmpeg->getCoverMime(), "image/jpeg");  // the type it is attached as
  EXPECT_EQ(viaFfmpeg->meta.getTitle(), "Test Song");
  EXPECT_EQ(viaFfmpeg->meta.getArtist(), "Vexa");

  VXMediaInfoPtr viaMediainfo = read("mediainfo", mp3);
  EXPECT_EQ(viaMediainfo->audioStreams.size(), 1u);
  EXPECT_EQ(viaMediainfo->videoStreams.size(), 0u);
  EXPECT_TRUE(viaMediainfo->hasCover());
  EXPECT_EQ(viaMediainfo->getCoverMime(), "image/jpeg");  // the type it is attached as
  EXPECT_EQ(viaMediainfo->meta.getTitle(), "Test Song");
  EXPECT_EQ(viaMediainfo->meta.getAlbum(), "Fixtures");
}

TEST_F(MediaReaderTest, WhatIsNotMediaGivesADescriptionWithoutStreams) {
  test::writeFile(dir.file("notes.mp4"), "this is only text\n");
  test::writeFile(dir.file("empty.mkv"), "");
  // Made readable first and then locked with mode 0, so the content is a good clip and only the
  // permission stands in the way.
  std::string locked = test::makeMp4H264Aac(dir.path(), "locked.mp4");
  ::chmod(locked.c_str(), 0);
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing", dir.file("missing.mp4")},
      {"text named .mp4", dir.file("notes.mp4")},
      {"empty", dir.file("empty.mkv")},
      {"a directory", dir.path() + "/"},
      {"unreadable", locked},
  };
  for (const char* reader : kReaders) {
    for (const Case& c : cases) {
      if (std::string(c.name) == "unreadable" && ::geteuid() == 0) continue;  // root reads all
      std::string label = std::string(c.name) + " via " + reader;
      VXMediaInfoPtr info = read(reader, c.path);
      // Failure is not reported by a null pointer: callers get a description that carries the path
      // and has no streams.
      ASSERT_TRUE(info) << label;
      EXPECT_EQ(info->getFullPath(), c.path) << label;
      EXPECT_TRUE(info->videoStreams.empty()) << label;
      EXPECT_TRUE(info->audioStreams.empty()) << label;
      EXPECT_TRUE(info->subtitleStreams.empty()) << label;
    }
  }
}

TEST_F(MediaReaderTest, AMissingToolGivesADescriptionWithoutStreams) {
  // Has to come before PATH is replaced, because making the clip needs ffmpeg.
  std::string mp4 = test::makeMp4H264Aac(dir.path());
  ASSERT_FALSE(mp4.empty());
  const char* path = std::getenv("PATH");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = path ? path : "";
  ::setenv("PATH", dir.path().c_str(), 1);  // holds no tools
  // Only EXPECT is used in this loop. A failing ASSERT would leave the test before PATH is
  // restored, and later tests would find no tools.
  for (const char* reader : kReaders) {
    VXMediaInfoPtr info = read(reader, mp4);
    EXPECT_EQ(info->getFullPath(), mp4) << reader;
    EXPECT_TRUE(info->videoStreams.empty() && info->audioStreams.empty()) << reader;
  }
  ::setenv("PATH", saved.c_str(), 1);
}

TEST_F(MediaReaderTest, APathThatLooksLikeAnOptionIsReadAsAFile) {
  // mediainfo takes "--LogFile=x.txt" as an option that writes x.txt.
  std::string clip = test::makeMp4H264Aac(dir.path());
  ASSERT_FALSE(clip.empty());
  // Full paths are used for the preparation, so the odd names cannot be taken for options here;
  // only the reads below use them bare.
  std::filesystem::rename(clip, dir.file("--LogFile=x.txt"));
  std::filesystem::copy_file(dir.file("--LogFile=x.txt"), dir.file("-i.mp4"));
  // The current directory belongs to the whole process, so it is restored at the end. The loop
  // holds no ASSERT that could return before that.
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  struct Case {
    const char* reader;
    const char* path;
  } cases[] = {
      {"mediainfo", "--LogFile=x.txt"},
      {"ffmpeg", "--LogFile=x.txt"},
      {"mediainfo", "-i.mp4"},
      {"ffmpeg", "-i.mp4"},
  };
  for (const Case& c : cases) {
    std::string label = std::string(c.path) + " via " + c.reader;
    VXMediaInfoPtr info = read(c.reader, c.path);
    // Whatever is put before the path for the tool's sake must not show up in the description.
    EXPECT_EQ(info->getFullPath(), c.path) << label;
    EXPECT_EQ(info->videoStreams.size(), 1u) << label;
    EXPECT_EQ(info->audioStreams.size(), 1u) << label;
    // This file would appear in the current directory if mediainfo had taken the name as its
    // option.
    EXPECT_FALSE(std::filesystem::exists("x.txt")) << label;
  }
  std::filesystem::current_path(cwd);
}

TEST_F(MediaReaderTest, ToolsGetTheirArgumentsWithPathsThatCannotBeOptions) {
  // Stand-ins that record their arguments, one per line.
  TempDir tools;
  for (const char* tool : {"mediainfo", "ffmpeg"}) {
    // One argument per line shows where each begins and ends, so a path with a space that was
    // split in two would be noticed.
    test::writeScript(tools.file(tool), "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" +
                                            tools.file("args") + "\"\n");
  }
  setToolDirectories({tools.path()});
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::filesystem::create_directory("clips");
  std::string spaced = dir.file("My Clip.mp4");
  // Matroska's and MP4's first bytes; a transport stream's sync bytes.
  const std::string matroska("\x1A\x45\xDF\xA3\x01\x00\x00\x00", 8);
  // The literal is split because a hex escape takes in all hex digits that follow, and the f of
  // "ftyp" is one. The length 12 keeps the leading zeros in the string.
  const std::string mp4(
      "\x00\x00\x00\x20"
      "ftypisom",
      12);
  const std::string ts("\x47\x40\x00\x10\x00\x00\xB0\x0D", 8);
  // Absolute paths are passed as they are, relative ones get "./" in front. Two of the files have
  // each other's kind of content: "b.mp4" starts as Matroska and "b.mkv" as MP4, and both are read
  // shallowly, so the first bytes decide that and not the extension.
  struct Case {
    const char* reader;
    std::string path;
    std::string content;  // only its first bytes are looked at
    std::string args;
  } cases[] = {
      {"mediainfo", spaced, "", "-f\n--Legacy\n" + spaced + "\n"},
      {"mediainfo", "--LogFile=x.txt", "", "-f\n--Legacy\n./--LogFile=x.txt\n"},
      // Files that declare their streams up front are not parsed deeper.
      {"mediainfo", "clips/b.mp4", matroska, "-f\n--Legacy\n--ParseSpeed=0\n./clips/b.mp4\n"},
      {"mediainfo", "clips/b.mkv", mp4, "-f\n--Legacy\n--ParseSpeed=0\n./clips/b.mkv\n"},
      {"mediainfo", "clips/c.mp4", ts, "-f\n--Legacy\n./clips/c.mp4\n"},
      {"ffmpeg", "clips/a.mkv", "", "-i\n./clips/a.mkv\n"},
      {"ffmpeg", "-y.mkv", "", "-i\n./-y.mkv\n"},
      {"ffmpeg", "pipe:1.mkv", "", "-i\n./pipe:1.mkv\n"},
  };
  for (const Case& c : cases) test::writeFile(c.path, c.content);  // not parsed by the stand-ins
  for (const Case& c : cases) {
    ::unlink(tools.file("args").c_str());
    VXMediaInfoPtr info = read(c.reader, c.path);
    EXPECT_EQ(test::readFile(tools.file("args")), c.args) << c.path << " via " << c.reader;
    EXPECT_EQ(info->getFullPath(), c.path) << c.path;
  }
  std::filesystem::current_path(cwd);
}

TEST_F(MediaReaderTest, ChoosesTheReaderFromTheDefinitionAndThePath) {
  auto d = definitionReadBy("mediainfo");
  // A container may name "srt" as its reader too, which makes "a.sub" a sidecar although its
  // ending is a different one.
  VXAttributeMap srt;
  srt.set("reader", std::make_shared<VXAttributeString>("srt"));
  d->add_container("subtitles", {"sub"}, srt);
  VXMediaReader reader(d.get());
  // In these rows, a path for which useSRT holds gives true for useFFMPEG as well, so code that
  // tells the cases apart has to ask useSRT first.
  struct Case {
    const char* path;
    bool srt, ffmpeg;
  } cases[] = {
      {"/Movies/clip.SRT", true, true},  // no "srt" container: the ending decides
      {"subs.srt", true, true},
      {"srt", false, true},  // too short to be a sidecar
      {"xsrt", false, true},
      {"a.sub", true, true},
      {"a.mp4", false, false},
      {"a.MOV", false, false},
      {"a.avi", false, true},  // undeclared: ffmpeg
      {"no-extension", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reader.useSRT(c.path), c.srt) << c.path;
    EXPECT_EQ(reader.useFFMPEG(c.path), c.ffmpeg) << c.path;
  }
  // Falling back to ffmpeg for an undeclared extension is silent; only the asterisk below is
  // reported.
  EXPECT_EQ(diag, "");
  // The extension mp4 is declared for mediainfo, yet the asterisk sends the path to ffmpeg.
  EXPECT_TRUE(reader.useFFMPEG("/m/*.mp4"));
  EXPECT_EQ(diag, "* in filepath");
}

TEST_F(MediaReaderTest, ASidecarIsDescribedWithoutParsingIt) {
  auto d = definitionReadBy("mediainfo");
  std::string sidecar = dir.file("Film.SRT");
  // The file has to exist, since a missing sidecar is a problem of its own, but its content is no
  // valid subtitle, which shows that it is not looked at.
  test::writeFile(sidecar, "not parsed");
  VXMediaInfoPtr info = VXMediaReader(d.get()).readMediaInfo(sidecar);
  EXPECT_EQ(info->getFullPath(), sidecar);
  EXPECT_EQ(info->getContainerType(), "srt");
  ASSERT_EQ(info->subtitleStreams.size(), 1u);
  EXPECT_EQ(info->subtitleStreams[0]->getStreamNumber(), 0);
  // A sidecar has no language tag to read, so its one stream is given "und", the code for
  // undetermined.
  EXPECT_EQ(info->subtitleStreams[0]->getLanguage(), "und");
  EXPECT_EQ(info->subtitleStreams[0]->getCodec(), "subrip");
  EXPECT_TRUE(info->videoStreams.empty() && info->audioStreams.empty());
}

TEST_F(MediaReaderTest, APathThatIsNoFileSaysWhyAndHoldsNoStream) {
  auto d = definitionReadBy("mediainfo");
  // Opening a FIFO for reading normally blocks until someone writes to it, so the kind of file has
  // to be checked before it is opened or handed to a tool.
  ASSERT_EQ(::mkfifo(dir.file("fifo.mp4").c_str(), 0600), 0);
  // The first row is a sidecar, which shows that the check also covers files that are described
  // without a tool.
  struct Case {
    std::string path;
    const char* problem;
  } cases[] = {
      {"/no/such/dir/Film.srt", "No such file or directory"},
      {dir.file("missing.mp4"), "No such file or directory"},
      {dir.path(), "Is a directory"},
      {dir.file("fifo.mp4"), "not a regular file"},
  };
  for (const Case& c : cases) {
    // A new reader for each case, so that a problem left by the previous one cannot make this one
    // pass.
    VXMediaReader reader(d.get());
    VXMediaInfoPtr info = reader.readMediaInfo(c.path);
    EXPECT_EQ(reader.problem, c.problem) << c.path;
    EXPECT_EQ(info->getFullPath(), c.path);
    EXPECT_TRUE(info->videoStreams.empty() && info->audioStreams.empty() &&
                info->subtitleStreams.empty())
        << c.path;
  }
}

TEST_F(MediaReaderTest, AnUndeclaredExtensionIsReadWithFfmpeg) {
  ASSERT_FALSE(test::makeMp4H264Aac(dir.path()).empty());
  std::string clip = dir.file("clip.QT");
  // "clip.mp4" is the name the maker uses when it is given none.
  std::filesystem::rename(dir.file("clip.mp4"), clip);
  VXMediaInfoPtr info = read("mediainfo", clip);
  // The lower case shows which tool was used: mediainfo would have kept "QT" from the name,
  // although it is the reader the definition names.
  EXPECT_EQ(info->getContainerType(), "qt");
  EXPECT_EQ(info->videoStreams.size(), 1u);
}

}  // namespace
}  // namespace vexa
