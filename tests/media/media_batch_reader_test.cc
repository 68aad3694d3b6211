// The batched reader against the single-file reader, with the real
// mediainfo and ffmpeg on clips made by ffmpeg, and with a stand-in for
// mediainfo where a run has to hang or crash.
#include "media/media_batch_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>

#include "attribute/attribute.h"
#include "base/diagnostics.h"
#include "media/media_reader.h"
#include "support/clip_maker.h"
#include "support/temp_dir.h"
#include "task/tool_lookup.h"

namespace vexa {
namespace {

using test::TempDir;

// Only avi goes to ffmpeg and the other containers to mediainfo, so a mixed list makes one batch
// serve both readers.
std::unique_ptr<VXDefinition> definition() {
  auto d = std::make_unique<VXDefinition>();
  VXAttributeMap mediainfo, ffmpeg;
  mediainfo.set("reader", std::make_shared<VXAttributeString>("mediainfo"));
  ffmpeg.set("reader", std::make_shared<VXAttributeString>("ffmpeg"));
  d->add_container("mp4", {"mp4", "m4v", "mov"}, mediainfo);
  d->add_container("matroska", {"mkv"}, mediainfo);
  d->add_container("mp3", {"mp3"}, mediainfo);
  d->add_container("wave", {"wav"}, mediainfo);
  d->add_container("mpegts", {"ts"}, mediainfo);
  d->add_container("avi", {"avi"}, ffmpeg);
  return d;
}

// Every property of a description, by a name that says where it is.
std::map<std::string, std::string> flatten(const VXMediaInfo& info) {
  std::map<std::string, std::string> all;
  // Only the text of a value is compared. The prefix keeps streams apart ("v0.", "a1."), so a
  // missing or extra stream that has properties shows up as a difference in keys.
  auto add = [&](const std::string& where, const VXInfo& part) {
    for (const auto& [name, value] : part.properties) all[where + name] = value.second;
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

class MediaBatchReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setToolDirectories({});
    setDiagnosticSink([](std::string_view) {});
    setLogSink(discardingSink());
  }
  void TearDown() override {
    setToolDirectories({});
    setDiagnosticSink(nullptr);
    setLogSink(nullptr);
  }

  // Expects each batched read of `paths` to be the single read of its file.
  void expectSameAsAlone(const std::vector<std::string>& paths, double limit = 0) {
    VXMediaBatchReader batch(d.get());
    batch.toolTimeLimit = limit;
    std::vector<VXMediaRead> reads = batch.read(paths);
    ASSERT_EQ(reads.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      VXMediaReader single(d.get());
      // Both readers need the same limit, because the problem text of a stopped run names it and
      // is compared below.
      single.toolTimeLimit = limit;
      VXMediaInfoPtr alone = single.readMediaInfo(paths[i]);
      // Even a file that cannot be read must get a description, if an empty one. This also guards
      // the dereference on the next line.
      ASSERT_TRUE(reads[i].info) << paths[i];
      EXPECT_EQ(flatten(*reads[i].info), flatten(*alone)) << "#" << i << " " << paths[i];
      EXPECT_EQ(reads[i].problem, single.problem) << "#" << i << " " << paths[i];
    }
  }

  // Makes a one-second clip of 160x120 with sound. The options follow both inputs, so ffmpeg
  // applies them to the output. The result is empty when ffmpeg fails, which callers have to
  // check.
  std::string clip(const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:d=1",
                                     "-f", "lavfi", "-i", "sine=d=1"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir.file(name));
    return test::runFfmpeg(args, dir.file(name)) ? dir.file(name) : "";
  }

  std::unique_ptr<VXDefinition> d = definition();
  TempDir dir;
};

TEST_F(MediaBatchReaderTest, EveryFileGetsTheDescriptionItsOwnReadGives) {
  std::vector<std::string> files = {
      test::makeMp4H264Aac(dir.path()),
      test::makeMkvTwoAudioAndSubtitle(dir.path()),
      test::makeMp3WithCover(dir.path()),
      test::makeRotatedMp4(dir.path(), 90, "Rotated.MOV"),
      test::makeWav(dir.path()),
      clip("hevc.mkv", {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none",
                        "-c:a", "ac3"}),
      clip("stream.ts", {"-c:v", "mpeg2video", "-c:a", "mp2"}),
      clip("old.avi", {"-c:v", "mpeg4", "-c:a", "mp3"}),
      // Tags with newlines and the words that open a report.
      clip("tagged.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-metadata",
                          "title=x\n\nGeneral\nComplete name : " + dir.file("clip.mp4")}),
  };
  for (const std::string& f : files) ASSERT_FALSE(f.empty());
  // Names that a split by the report's text alone could take for another
  // file's report, or that a link could not carry.
  const char* const copies[] = {"n\nGeneral\nComplete name : clip.mp4\n.mp4",
                                "General",
                                "no extension",
                                ".mp4",
                                "latin\xe9.mkv",
                                "odd.m p4"};
  // The list grows inside the loop, but i stays below its length, so the copies take the first six
  // files in order. Content and name often disagree: the fifth copy is a wave file under an .mkv
  // name that is not valid UTF-8.
  for (size_t i = 0; i < std::size(copies); ++i) {
    std::filesystem::copy_file(files[i % files.size()], dir.file(copies[i]));
    files.push_back(dir.file(copies[i]));
  }
  // The length is spelled out: 4 bytes that open a Matroska file and 11 of plain text, so the
  // start looks right and the rest is not.
  test::writeFile(dir.file("corrupt.mkv"), std::string("\x1A\x45\xDF\xA3 not really", 15));
  test::writeFile(dir.file("notes.txt"), "not media\n");
  test::writeFile(dir.file("clip.srt"), "1\n00:00:00,000 --> 00:00:01,000\nhi\n");
  // A named pipe without a writer blocks a plain open for reading, so a reader that does not allow
  // for one would hang here.
  ASSERT_EQ(::mkfifo(dir.file("fifo.mkv").c_str(), 0600), 0);
  // The last name is never created, and stands for a file gone by the time it is read.
  for (const char* other : {"corrupt.mkv", "notes.txt", "clip.srt", "fifo.mkv", "vanished.mp4"}) {
    files.push_back(dir.file(other));
  }
  files.push_back(dir.path());
  // Repeated past a chunk's end, in a shifting order, so that a report
  // handed to a neighbour shows.
  std::vector<std::string> paths;
  // Round r starts at files[r]. With 21 files, position 0 holds file 0 and position 21 holds file
  // 1, so repeats do not line up.
  for (size_t round = 0; paths.size() <= VXMediaBatchReader::kChunkFiles + 10; ++round) {
    for (size_t i = 0; i < files.size(); ++i) paths.push_back(files[(i + round) % files.size()]);
  }
  expectSameAsAlone(paths);
}

std::string realMediainfo() {
  std::string real = test::captureOutput({"sh", "-c", "command -v mediainfo"});
  // The shell's answer ends in a newline, which must not become part of the path.
  if (!real.empty()) real.pop_back();
  return real;
}

// Each file is opened before the run and mediainfo reads the open file: a
// file renamed over one as the run starts is not what is described, and
// the description says which file it is of.
TEST_F(MediaBatchReaderTest, AFileSwappedAsTheRunStartsIsDescribedAsOpened) {
  std::string first = clip("first.mp4", {"-c:v", "libx264", "-preset", "ultrafast"});
  std::string second = clip("second.mkv", {"-c:v", "libx264", "-preset", "ultrafast"});
  std::string other = test::makeMp4H264Aac(dir.path(), "other.mp4");
  ASSERT_FALSE(first.empty() || second.empty() || other.empty());
  struct stat original;
  ASSERT_EQ(::stat(first.c_str(), &original), 0);
  std::string real = findTool("mediainfo");
  TempDir tools;
  // The first run renames the other clip over the first file and then becomes the real mediainfo.
  // In a later run the clip is already gone, so mv fails, its message is thrown away and the
  // script goes on.
  test::writeScript(tools.file("mediainfo"), "mv -f '" + other + "' '" + first + "' 2>/dev/null\n" +
                                                 "exec '" + real + "' \"$@\"\n");
  setToolDirectories({tools.path()});
  std::vector<VXMediaRead> reads = VXMediaBatchReader(d.get()).read({first, second});
  ASSERT_EQ(reads.size(), 2u);
  // If the swap had not happened, the checks below would pass without proving anything.
  ASSERT_FALSE(std::filesystem::exists(other)) << "the swap was made";
  ASSERT_EQ(reads[0].info->videoStreams.size(), 1u);
  EXPECT_EQ(reads[0].info->videoStreams[0]->getWidth(), 160);
  ASSERT_TRUE(reads[0].opened);
  // The inode was noted before the run. The path now leads to another file, so equality shows that
  // the description comes with the identity of the file opened.
  EXPECT_EQ(reads[0].opened->st_ino, original.st_ino);
  EXPECT_EQ(reads[0].info->getFullPath(), first);
  EXPECT_EQ(reads[1].info->videoStreams.size(), 1u);
}

TEST_F(MediaBatchReaderTest, OneRunServesAChunkOfFiles) {
  std::string real = realMediainfo();
  ASSERT_FALSE(real.empty());
  TempDir tools;
  // Each start adds a line to "runs" before the real program takes over, so the lines count the
  // runs.
  test::writeScript(tools.file("mediainfo"),
                    "echo run >> " + tools.file("runs") + "\nexec " + real + " \"$@\"\n");
  setToolDirectories({tools.path()});
  std::string mp4 = test::makeMp4H264Aac(dir.path());
  std::string mkv = test::makeMkvTwoAudioAndSubtitle(dir.path());
  std::string wav = test::makeWav(dir.path());
  ASSERT_FALSE(mp4.empty() || mkv.empty() || wav.empty());
  std::vector<std::string> paths;
  // Ten rounds of three clips make 30 files, with the round in the name to keep the copies apart.
  // The expected count of runs holds only while a chunk takes at least 30 files.
  for (int i = 0; i < 10; ++i) {
    for (const std::string& clip : {mp4, mkv, wav}) {
      std::string copy =
          dir.file(std::to_string(i) + std::filesystem::path(clip).filename().string());
      std::filesystem::copy_file(clip, copy);
      paths.push_back(copy);
    }
  }
  VXMediaBatchReader batch(d.get());
  std::vector<VXMediaRead> reads = batch.read(paths);
  for (const VXMediaRead& r : reads) EXPECT_FALSE(r.info->audioStreams.empty());
  // One run for the shallow reads, one for the full ones.
  EXPECT_EQ(test::readFile(tools.file("runs")), "run\nrun\n");
}

TEST_F(MediaBatchReaderTest, ARunThatHangsOrCrashesFailsNoNeighbour) {
  std::string real = realMediainfo();
  ASSERT_FALSE(real.empty());
  // mediainfo, but hanging or crashing when a named file is among its
  // arguments.
  TempDir tools;
  // mediainfo is given the open files and not their paths, so each argument is resolved to its
  // real name before it is matched. With exec the sleep takes the place of the shell, so stopping
  // the run leaves no sleep behind. The crash is a real signal sent by the script to itself.
  test::writeScript(tools.file("mediainfo"),
                    "for a; do case \"$(readlink -f -- \"$a\")\" in\n"
                    "  *hang*) exec sleep 600 ;;\n"
                    "  *crash*) kill -SEGV $$ ;;\n"
                    "esac; done\n"
                    "exec " +
                        real + " \"$@\"\n");
  setToolDirectories({tools.path()});
  std::string good = test::makeMp4H264Aac(dir.path());
  std::string mkv = test::makeMkvTwoAudioAndSubtitle(dir.path());
  ASSERT_FALSE(good.empty() || mkv.empty());
  std::filesystem::copy_file(good, dir.file("hang.mp4"));
  std::filesystem::copy_file(mkv, dir.file("crash.mkv"));
  // The two bad files sit between good ones, so a good file shares its run with them and has to
  // get its description all the same.
  std::vector<std::string> paths = {good, dir.file("hang.mp4"), mkv, dir.file("crash.mkv"), good};
  expectSameAsAlone(paths, 2);

  // The comparison above would also pass if both readers failed alike, so a second batch is
  // checked against known results: one audio stream in the mp4, two in the mkv, none for the file
  // that crashes the tool, and the time limit named for the one that hangs.
  VXMediaBatchReader batch(d.get());
  batch.toolTimeLimit = 2;
  std::vector<VXMediaRead> reads = batch.read(paths);
  EXPECT_EQ(reads[0].info->audioStreams.size(), 1u);
  EXPECT_NE(reads[1].problem.find("stopped after 2 s"), std::string::npos) << reads[1].problem;
  EXPECT_EQ(reads[2].info->audioStreams.size(), 2u);
  EXPECT_TRUE(reads[3].info->audioStreams.empty());
}

}  // namespace
}  // namespace vexa
