// The MP4 tag list editor on files the real ffmpeg writes, both with the
// index after the media data and before it (fast start), and on box trees
// that do not add up.
#include "media/mp4_tag_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/clip_maker.h"
#include "support/media_probe.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using test::TempDir;

// Each test writes these and looks for them again. The first item is named by its atom alone,
// while the "----" ones share an atom and are told apart by name. The last value has a letter
// outside ASCII.
const std::vector<Mp4TagItem> kItems = {
    {"soar", "", "Someone, The"},
    {"----", "MusicBrainz Album Id", "0ac3e4b2-6d5c-4f2b-9a0e-5ad0c1a7ee01"},
    {"----", "replaygain_track_gain", "-6.50 dB"},
    {"----", "LYRICIST", "W\u00f6rter"},
};

// Read in binary so that a byte-for-byte comparison holds; a file that cannot be opened reads as
// empty.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The whole file decodes without an error.
bool decodes(const std::string& path) {
  // Both signs are needed: -xerror makes ffmpeg stop with a failure on an error, and with "-v
  // error" whatever it still prints is an error too.
  test::ProgramRun run = test::runProgram(
      {"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
  return run.status == 0 && run.err.empty();
}

TEST(Mp4TagListTest, ItemsAreAddedWhereverTheIndexLies) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"index last.m4a", {"-c:a", "aac"}},
      {"fast start.m4a", {"-c:a", "aac", "-movflags", "faststart"}},
      {"film fast start.mp4",
       {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-c:v", "libx264", "-c:a",
        "aac", "-movflags", "faststart"}},
      {"with its own tags.m4a",
       {"-c:a", "aac", "-metadata", "title=A Song", "-metadata", "artist=Someone"}},
  };
  for (const Case& c : cases) {
    std::string path = dir.file(c.name);
    // The sine input comes first, so the film case's own "-i" adds a second input; its codec
    // options then follow both inputs and apply to the output, whose path must come last.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=duration=2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(path);
    ASSERT_TRUE(test::runFfmpeg(args, path)) << c.name;
    // Taken before the edit, as the edit must keep the index on the side of the media data where
    // it was.
    const bool fastStart = test::indexFirst(path);
    // With "-c copy" the hash covers the stored packets themselves, one hash per stream, so a
    // chunk offset that is wrong after the edit changes it.
    const std::string before = test::captureOutput(
        {"ffmpeg", "-v", "error", "-i", path, "-map", "0", "-c", "copy", "-f", "streamhash", "-"});

    EXPECT_EQ(addMp4TagItems(path, kItems), "") << c.name;
    std::vector<Mp4TagItem> read = readMp4TagItems(path);
    // Looked up one by one, not compared as a list, because the file may hold other tags besides
    // these.
    for (const Mp4TagItem& item : kItems) {
      EXPECT_NE(std::find(read.begin(), read.end(), item), read.end())
          << c.name << ": " << item.atom << " " << item.name;
    }
    EXPECT_EQ(test::indexFirst(path), fastStart) << c.name;
    EXPECT_TRUE(decodes(path)) << c.name;
    // The same packets as before, found through the shifted offsets.
    EXPECT_EQ(test::captureOutput({"ffmpeg", "-v", "error", "-i", path, "-map", "0", "-c", "copy",
                                   "-f", "streamhash", "-"}),
              before)
        << c.name;
    // ffprobe serves as a second reader, so a mistake shared by the editor's own writing and
    // reading would still show.
    nlohmann::json probe = test::probeOrEmpty(path);
    EXPECT_EQ(test::fileTag(probe, "sort_artist"), "Someone, The") << c.name;
    if (std::string(c.name) == "with its own tags.m4a") {
      EXPECT_EQ(test::fileTag(probe, "title"), "A Song");
      EXPECT_EQ(test::fileTag(probe, "artist"), "Someone");
    }
  }
}

TEST(Mp4TagListTest, AnItemOfTheSameNameIsReplaced) {
  TempDir dir;
  std::string path = dir.file("song.m4a");
  ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", path}, path));
  ASSERT_EQ(addMp4TagItems(path, kItems), "");
  // Only this item is passed again, with a new value: a count of one shows the old entry went, and
  // the lookup shows which value stayed.
  ASSERT_EQ(addMp4TagItems(path, {{"----", "replaygain_track_gain", "+1.00 dB"}}), "");
  std::vector<Mp4TagItem> read = readMp4TagItems(path);
  EXPECT_EQ(
      std::count_if(read.begin(), read.end(),
                    [](const Mp4TagItem& item) { return item.name == "replaygain_track_gain"; }),
      1);
  EXPECT_NE(
      std::find(read.begin(), read.end(), Mp4TagItem{"----", "replaygain_track_gain", "+1.00 dB"}),
      read.end());
  EXPECT_TRUE(decodes(path));
}

// A big-endian box: its size, its type and its body.
std::string box(const std::string& type, const std::string& body, int64_t size = -1) {
  // A negative size means the true one, header included. A given size is written as it is, so the
  // header can lie: an empty body with size 400 makes 8 bytes that claim 400.
  const uint64_t total = size < 0 ? 8 + body.size() : static_cast<uint64_t>(size);
  std::string bytes;
  // The highest byte goes first: 5000 is 0x1388 and becomes 00 00 13 88.
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((total >> shift) & 0xff);
  return bytes + type + body;
}

std::string word(uint32_t value) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xff);
  return bytes;
}

// A track whose one chunk lies at `offset`.
std::string trackAt(uint32_t offset) {
  // The words are version and flags, the entry count and the single entry.
  std::string stco = box("stco", word(0) + word(1) + word(offset));
  return box("trak", box("mdia", box("minf", box("stbl", stco))));
}

TEST(Mp4TagListTest, ChunkOffsetsMoveWithTheIndex) {
  std::string moov = box("moov", trackAt(5000) + trackAt(100));
  // The expected offset depends on how much the box grows, so a trial run on a copy measures that
  // first. The lambda returns a value, which rules out ASSERT_EQ inside it.
  const size_t grownBy = [&] {
    std::string copy = moov;
    EXPECT_EQ(addTagItemsToMoov(copy, kItems, 1000), "");
    return copy.size() - moov.size();
  }();
  ASSERT_EQ(addTagItemsToMoov(moov, kItems, 1000), "");
  // This box held no tags before, so the whole list must match, order included.
  EXPECT_EQ(tagItemsOfMoov(moov), kItems);
  // The offset past the moov box moved, the one before it did not.
  EXPECT_NE(moov.find(word(static_cast<uint32_t>(5000 + grownBy))), std::string::npos);
  EXPECT_NE(moov.find(word(100)), std::string::npos);
}

TEST(Mp4TagListTest, WhatCannotBeWrittenSafelyIsRefused) {
  // The meta box is really 12 bytes long, 8 of header and 4 of body, but claims 40. The boxes
  // around it are sized from the real bytes, so the udta box is the first whose content fails to
  // add up.
  const std::string hdlrless = box("moov", box("udta", box("meta", word(0), 40)));
  struct Case {
    const char* name;
    std::string moov;
    uint64_t shiftFrom;
    const char* reason;
  } cases[] = {
      {"a child past its parent", box("moov", box("trak", "", 400)), kNoShift,
       "the moov box does not add up: box 'trak' at 8 claims 400 bytes, and 8 are left"},
      {"a size under its header", box("moov", box("udta", "", 3)), kNoShift,
       "the moov box does not add up: box 'udta' at 8 claims 3 bytes, and 8 are left"},
      {"a header cut short", box("moov", "abc"), kNoShift,
       "the moov box does not add up: a box at 8 is cut short"},
      {"a meta box past its udta", hdlrless, kNoShift,
       "the udta box does not add up: box 'meta' at 16 claims 40 bytes, and 12 are left"},
      {"not a moov box", box("free", ""), kNoShift, "the box is not one moov box"},
      {"fragmented", box("moov", box("mvex", "")), kNoShift,
       "a fragmented MP4 file keeps its tags elsewhere"},
      {"a 32-bit offset past 4 GiB", box("moov", trackAt(0xFFFFFF00u)), 0,
       "a 32-bit chunk offset would pass 4 GiB"},
      {"more entries than the table holds",
       box("moov",
           box("trak", box("mdia", box("minf", box("stbl", box("stco", word(0) + word(9))))))),
       0, "chunk offset table 'stco' claims more entries than it holds"},
  };
  for (Case& c : cases) {
    // The call edits its argument in place, so a copy is kept to show that a refusal changes
    // nothing.
    const std::string before = c.moov;
    EXPECT_EQ(addTagItemsToMoov(c.moov, kItems, c.shiftFrom), c.reason) << c.name;
    EXPECT_EQ(c.moov, before) << c.name;
  }
}

TEST(Mp4TagListTest, AFileThatDoesNotAddUpIsLeftAsItWas) {
  TempDir dir;
  std::string path = dir.file("cut short.m4a");
  ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", path}, path));
  std::string bytes = fileBytes(path);
  // Without faststart ffmpeg writes the moov box last, so the cut makes that box claim 10 bytes
  // more than the file has left.
  bytes.resize(bytes.size() - 10);
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // editor opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  std::string why = addMp4TagItems(path, kItems);
  EXPECT_NE(why.find("the MP4 file does not add up: box 'moov'"), std::string::npos) << why;
  EXPECT_EQ(fileBytes(path), bytes);
  EXPECT_TRUE(readMp4TagItems(path).empty());
}

}  // namespace
}  // namespace vexa
