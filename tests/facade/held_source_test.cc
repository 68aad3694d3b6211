// A source held open from its read on: what the tools read when the path
// is given another file after the host's check, or after the read (a
// script standing in for ffmpeg makes the swap, then runs the real one).
// Real ffmpeg and mediainfo on generated clips.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "facade_fixture.h"
#include "support/clip_maker.h"
#include "support/temp_dir.h"
#include "task/tool_lookup.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

// A one-second clip of testsrc at `size` ("320x240"), with a tone.
std::string makeClip(const std::string& path, const std::string& size) {
  bool made = runFfmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=" + size + ":rate=25", "-f",
                         "lavfi", "-i", "sine=duration=1", "-c:v", "libx264", "-preset",
                         "ultrafast", "-c:a", "aac", "-shortest", path},
                        path);
  return made ? path : "";
}

std::string videoWidth(const std::string& path) {
  std::string out = captureOutput({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                   "-show_entries", "stream=width", "-of", "csv=p=0", path});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

class HeldSourceTest : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    realFfmpeg = findTool("ffmpeg");
    ASSERT_FALSE(realFfmpeg.empty());
    ASSERT_FALSE(makeClip(source, "320x240").empty());
    ASSERT_FALSE(makeClip(other, "160x120").empty());
  }

  // The original clip at the source's path again, as a file of its own.
  void freshSource() {
    ASSERT_FALSE(makeClip(dir.file("fresh.mp4"), "320x240").empty());
    fs::rename(dir.file("fresh.mp4"), source);
  }

  struct stat statOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
  }
  SourceIdentity identityOf(const std::string& path) {
    struct stat info = statOf(path);
    return {static_cast<unsigned long long>(info.st_dev),
            static_cast<unsigned long long>(info.st_ino), false};
  }

  // Shell commands that give the source's path another file: `other`
  // renamed over it, or a link to `other` put in its place.
  std::string swapCommand(bool link) {
    std::string staged = shellQuoted(dir.file("staged.mp4"));
    return std::string(link ? "ln -s " + shellQuoted(other) + " " + staged
                            : "cp " + shellQuoted(other) + " " + staged) +
           " && mv -f " + staged + " " + shellQuoted(source);
  }
  void swap(bool link) { ASSERT_EQ(std::system(swapCommand(link).c_str()), 0); }

  // ffmpeg replaced by a script that swaps the source once, the first time
  // it runs, and then runs the real ffmpeg with its arguments.
  void ffmpegSwappingFirst(bool link) {
    std::string done = shellQuoted(dir.file("swapped"));
    writeScript(tools.file("ffmpeg"), "if [ ! -e " + done + " ]; then\n  " + swapCommand(link) +
                                          " || exit 99\n  : > " + done + "\nfi\nexec " +
                                          shellQuoted(realFfmpeg) + " \"$@\"\n");
    setToolDirectories({tools.path()});
  }

  // Reads, matches for mkv and converts into out/; the last delegate call.
  DelegateCall convert() {
    fs::create_directory(dir.file("out"));
    facade->blockingRead(source);
    if (!delegate->snapshot().back().domain.empty()) return delegate->snapshot().back();
    facade->startMatch("mkv", dir.file("out"), "clip");
    EXPECT_TRUE(delegate->waitForCalls(2));
    return delegate->snapshot().back();
  }

  TempDir tools;
  std::string realFfmpeg;
  std::string source = dir.file("clip.mp4");
  std::string other = dir.file("private.mp4");
};

// The fault itself: without holding, the file at the path when ffmpeg
// opens it is what gets converted.
TEST_F(HeldSourceTest, WithoutHoldingTheSwappedInFileIsConverted) {
  ffmpegSwappingFirst(false);
  DelegateCall end = convert();
  ASSERT_TRUE(end.domain.empty()) << end.reason.value_or("");
  EXPECT_EQ(videoWidth(dir.file("out/clip.mkv")), "160");
}

// A swap after the read (a rename over the source, or a link to a private
// file in its place): the conversion reads the file that was read.
TEST_F(HeldSourceTest, ASwapAfterTheReadIsNotSeenByTheConversion) {
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link put in its place" : "a file renamed over it");
    fs::remove(dir.file("swapped"));
    fs::remove_all(dir.file("out"));
    freshSource();
    SourceIdentity identity = identityOf(source);
    identity.refuseLink = true;
    facade->holdSource(identity);
    ffmpegSwappingFirst(link);
    DelegateCall end = convert();
    ASSERT_TRUE(end.domain.empty()) << end.reason.value_or("");
    EXPECT_EQ(videoWidth(dir.file("out/clip.mkv")), "320");
    EXPECT_EQ(fs::is_symlink(source), link);  // the swap did happen
    // Named by the path, as ever.
    EXPECT_EQ(facade->extraFilename(0), source);
    delegate = std::make_shared<RecordingDelegate>();
    facade = ConverterInterface::create(delegate);
  }
}

// A swap between the host's check and the read: refused with the reason,
// nothing read; a link is refused where the host forbids one even when it
// leads to the file checked.
TEST_F(HeldSourceTest, AFileOtherThanTheOneCheckedIsRefused) {
  struct Case {
    const char* what;
    bool link;
    bool refuseLink;
    const char* reason;
  };
  const Case cases[] = {
      {"renamed over", false, false, "not the file that was checked"},
      {"a link to another file", true, false, "not the file that was checked"},
      {"a link where none is taken", true, true, "a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshSource();
    SourceIdentity identity = identityOf(source);
    identity.refuseLink = c.refuseLink;
    swap(c.link);
    auto recorder = std::make_shared<RecordingDelegate>();
    auto reader = ConverterInterface::create(recorder);
    reader->holdSource(identity);
    reader->blockingRead(source);
    DelegateCall read = recorder->snapshot().at(0);
    EXPECT_EQ(read.domain, "READ");
    EXPECT_EQ(read.code, kErrorReadReplaced);
    EXPECT_NE(read.reason.value_or("").find(c.reason), std::string::npos)
        << read.reason.value_or("");
    EXPECT_EQ(reader->videoStreamCount(), 0);
  }
}

// The tools get a link that keeps the source's extension: raw streams
// whose format ffmpeg knows by the name still convert, and a link the host
// allows is followed.
TEST_F(HeldSourceTest, RawStreamsAndAllowedLinksConvertFromTheHeldFile) {
  struct Case {
    const char* name;
    const char* codec;
    const char* destination;
  };
  const Case cases[] = {{"tone.aac", "aac", "mp3"}, {"tone.ac3", "ac3", "mp3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string raw = dir.file(c.name);
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", c.codec, raw}, raw));
    std::string link = dir.file(std::string("link-") + c.name);
    fs::create_symlink(raw, link);
    auto recorder = std::make_shared<RecordingDelegate>();
    auto converter = ConverterInterface::create(recorder);
    converter->holdSource(identityOf(raw));
    converter->blockingRead(link);
    ASSERT_TRUE(recorder->snapshot().at(0).domain.empty())
        << recorder->snapshot()[0].reason.value_or("");
    EXPECT_EQ(converter->audioStreamCount(), 1);
    converter->startMatch(c.destination, dir.path(), std::string("out-") + c.codec);
    ASSERT_TRUE(recorder->waitForCalls(2));
    DelegateCall end = recorder->snapshot()[1];
    EXPECT_TRUE(end.domain.empty()) << end.reason.value_or("");
    EXPECT_TRUE(fs::exists(dir.file(std::string("out-") + c.codec + ".mp3")));
  }
}

}  // namespace
}  // namespace vexa::test
