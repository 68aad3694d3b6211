// What a walk makes of a file before any reader looks at it: its extension
// decides, and without a telling one its first bytes do. Real media made by
// ffmpeg, renamed so that only the bytes can tell.
#include "hosts/batch/file_kind.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/clip_maker.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;
using hosts::FileKind;

const char* name(FileKind kind) {
  switch (kind) {
    case FileKind::Media:
      return "media";
    case FileKind::Companion:
      return "companion";
    case FileKind::NotMedia:
      return "not media";
    case FileKind::Unknown:
      return "unknown";
  }
  return "?";
}

// `made` renamed to `to` in its folder; the new path.
std::string renamed(const std::string& made, const std::string& to) {
  std::string path = (fs::path(made).parent_path() / to).string();
  fs::rename(made, path);
  return path;
}

TEST(FileKind, TheNameDecidesAndOtherwiseTheFirstBytes) {
  TempDir dir;
  ASSERT_TRUE(runFfmpeg(
      {"-f", "lavfi", "-i", "testsrc=d=0.2:s=64x48", "-frames:v", "1", dir.file("frame.jpg")},
      dir.file("frame.jpg")));
  ASSERT_TRUE(
      runFfmpeg({"-f", "lavfi", "-i", "sine=d=0.2", dir.file("tone.mp3")}, dir.file("tone.mp3")));
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc=d=0.2:s=64x48", "-c:v", "mpeg2video", "-f",
                         "mpegts", dir.file("stream.ts")},
                        dir.file("stream.ts")));
  writeFile(dir.file("cover.jpg"), "a jpeg by name");
  writeFile(dir.file("film.MKV"), "text under a media name");
  writeFile(dir.file("README"), "Episode list\n1. Pilot\n\tnotes: caf\xc3\xa9\n");
  writeFile(dir.file("empty"), "");
  writeFile(dir.file("blob.bin"), std::string("\x01\x02\x03\x00\x10\x20", 6));
  struct Case {
    std::string path;
    FileKind kind;
  } cases[] = {
      {makeMp4H264Aac(dir.path(), "a.mp4"), FileKind::Media},
      {dir.file("film.MKV"), FileKind::Media},  // a broken media file is still one
      {dir.file("cover.jpg"), FileKind::Companion},
      {renamed(makeMkvTwoAudioAndSubtitle(dir.path(), "n.mkv"), "x.nfo"), FileKind::Companion},
      {renamed(makeMp4H264Aac(dir.path(), "b.mp4"), "mp4-unnamed"), FileKind::Media},
      {renamed(makeMkvTwoAudioAndSubtitle(dir.path()), "mkv-unnamed.dat"), FileKind::Media},
      {renamed(makeWav(dir.path()), "wav-unnamed"), FileKind::Media},
      {renamed(dir.file("tone.mp3"), "mp3-unnamed"), FileKind::Media},
      {renamed(dir.file("stream.ts"), "ts-unnamed"), FileKind::Media},
      {renamed(dir.file("frame.jpg"), "jpeg-unnamed"), FileKind::Companion},
      {dir.file("README"), FileKind::NotMedia},
      {dir.file("empty"), FileKind::NotMedia},
      {dir.file("blob.bin"), FileKind::Unknown},
      {dir.file("missing"), FileKind::Unknown},  // the reader says why
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(name(hosts::classifyFile(c.path)), name(c.kind)) << c.path;
  }
}

}  // namespace
}  // namespace vexa::test
