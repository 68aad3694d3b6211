// The ID3 frames ffmpeg's writer cannot write, added to mp3 files the real
// ffmpeg writes, read back by ffprobe and by the engine's own reader.
#include "media/id3_frames.h"

#include <gtest/gtest.h>

#include "support/clip_maker.h"
#include "support/media_probe.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

// The lyrics hold a line break, which has to survive the round trip, and the UFID entry carries
// its owner in the id, after the colon.
const std::vector<Id3Frame> kFrames = {{"COMM", "A comment"},
                                       {"USLT", "La la\nla"},
                                       {"TSO2", "Band, The"},
                                       {"TCMP", "1"},
                                       {"UFID:http://musicbrainz.org", "8f3471b5"}};

TEST(Id3FramesTest, FramesAreAddedToTheTagOrMakeOne) {
  test::TempDir dir;
  struct Case {
    const char* name;
    // Options for ffmpeg that decide which tag the file starts with. Version 4 is asked for
    // because an ID3v2.3 tag is refused, as the last test shows; the second file starts with no
    // ID3v2 tag at all.
    std::vector<std::string> tags;
  } cases[] = {
      {"tagged.mp3", {"-id3v2_version", "4", "-metadata", "title=A Song", "-metadata", "TSOP=X"}},
      {"untagged.mp3", {"-write_id3v2", "0"}},
  };
  for (const Case& c : cases) {
    std::string path = dir.file(c.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libmp3lame"};
    args.insert(args.end(), c.tags.begin(), c.tags.end());
    args.push_back(path);
    ASSERT_TRUE(test::runFfmpeg(args, path)) << c.name;
    // An empty string means success; any other text is the reason for a refusal.
    ASSERT_EQ(addId3Frames(path, kFrames), "") << c.name;
    std::vector<Id3Frame> read = readId3Frames(path);
    for (const Id3Frame& frame : kFrames) {
      EXPECT_NE(std::find(read.begin(), read.end(), frame), read.end())
          << c.name << ": " << frame.id;
    }
    nlohmann::json probe = test::probeOrEmpty(path);
    EXPECT_EQ(test::fileTag(probe, "comment"), "A comment") << c.name;
    EXPECT_EQ(test::fileTag(probe, "lyrics-eng"), "La la\nla") << c.name;
    EXPECT_EQ(test::fileTag(probe, "tso2"), "Band, The") << c.name;
    EXPECT_EQ(test::fileTag(probe, "compilation"), "1") << c.name;
    // Frames that were in the tag before must survive the edit, also one such as TSOP that is not
    // among those added.
    if (std::string(c.name) == "tagged.mp3") {
      EXPECT_EQ(test::fileTag(probe, "title"), "A Song");
      EXPECT_EQ(test::fileTag(probe, "artist-sort"), "X");
    }
    // Decodes the whole file, stopping at the first error, to show that the audio is still found
    // and intact behind the longer tag.
    test::ProgramRun run = test::runProgram(
        {"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.err, "") << c.name;

    // Again: each frame takes the place of its own.
    ASSERT_EQ(addId3Frames(path, {{"COMM", "Another"}}), "") << c.name;
    // Finding the new comment would not be enough, since a second COMM frame added beside the old
    // one would pass too; hence the count of exactly 1.
    read = readId3Frames(path);
    EXPECT_EQ(std::count_if(read.begin(), read.end(),
                            [](const Id3Frame& frame) { return frame.id == "COMM"; }),
              1)
        << c.name;
    EXPECT_NE(std::find(read.begin(), read.end(), Id3Frame{"COMM", "Another"}), read.end());
  }
}

// A big-endian ID3v2.4 tag of `body`, whose size field says `size`.
std::string tag(const std::string& body, int version = 4, long size = -1) {
  // A negative size means the true one; any other value lets the header claim more than the body
  // holds.
  const size_t claimed = size < 0 ? body.size() : static_cast<size_t>(size);
  std::string bytes = std::string("ID3") + static_cast<char>(version) + std::string(2, '\0');
  // The size is written as four bytes of 7 bits each, highest first, with the top bit clear: 300 =
  // 2 * 128 + 44 gives 0, 0, 2, 44.
  for (int shift = 21; shift >= 0; shift -= 7)
    bytes += static_cast<char>((claimed >> shift) & 0x7f);
  return bytes + body;
}

TEST(Id3FramesTest, WhatCannotBeWrittenSafelyIsRefused) {
  // The length 10 is given because the text holds zero bytes, at which a plain literal would end.
  // The frame claims 0x40 = 64 bytes, but only 5 follow; it is reported "at 10" because the tag
  // header takes the first 10 bytes. In the same way a claimed 300 is reported as 310.
  const std::string frame = std::string("TIT2\0\0\0\x40\0\0", 10) + "\x03Song";
  struct Case {
    const char* name;
    std::string tag;
    std::vector<Id3Frame> frames;
    const char* reason;
  } cases[] = {
      {"a frame past the tag", tag(frame), kFrames,
       "frame TIT2 at 10 claims 64 bytes, and 5 are left"},
      {"a tag past its bytes", tag("", 4, 300), kFrames,
       "the ID3 tag claims 310 bytes, and 10 are there"},
      {"ID3v2.3", tag("", 3), kFrames, "an ID3v2.3 tag is not edited"},
      {"ID3v2.2", tag("", 2), kFrames, "an ID3v2.2 tag"},
      {"a frame not written here",
       "",
       {{"TXXX", "x"}},
       "ID3 frame \"TXXX\" is not one written here"},
  };
  for (Case& c : cases) {
    // The tag is edited in place, so a refusal must also leave its bytes as they were.
    const std::string before = c.tag;
    EXPECT_EQ(addFramesToTag(c.tag, c.frames), c.reason) << c.name;
    EXPECT_EQ(c.tag, before) << c.name;
  }
}

}  // namespace
}  // namespace vexa
