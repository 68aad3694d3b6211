// What the outputs keep of their sources, end to end: the built vexa
// converts generated clips to the shipped destinations and ffprobe says
// what came out: the frame rate, the tags and cover art, which streams were
// copied bit for bit, the order of the streams and the audio tracks.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/media_probe.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using test::fileTag;
using test::packetHash;
using test::probeOrEmpty;
using test::ProgramRun;
using test::streamOrder;
using test::TempDir;
using Json = nlohmann::json;

ProgramRun vexa(const std::vector<std::string>& args) { return test::runShippedVexa(args); }

// The source clips, made once for all the cases of this file.
class FaithfulOutputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    auto make = [](const std::string& name, std::vector<std::string> args) {
      std::string path = dir->file(name);
      args.push_back(path);
      if (test::runFfmpeg(args, path)) sources[name] = path;
    };
    auto film = [](const std::string& rate) {
      return "testsrc2=size=320x240:rate=" + rate + ":duration=2";
    };
    const std::string tone = "sine=frequency=440:sample_rate=48000:duration=2";
    // MPEG-4 ASP in Matroska: the phone destinations convert it.
    for (const char* rate : {"24000/1001", "30000/1001", "15", "50", "60000/1001"}) {
      std::string name = "asp-" + std::string(rate).substr(0, 2) + ".mkv";
      make(name, {"-f", "lavfi", "-i", film(rate), "-f", "lavfi", "-i", tone, "-c:v", "mpeg4",
                  "-q:v", "5", "-c:a", "aac", "-shortest", "-metadata", "title=A Film"});
    }
    make(
        "titled.mp4",
        {"-f",   "lavfi", "-i",        film("25"),  "-f",           "lavfi",     "-i",
         tone,   "-c:v",  "libx264",   "-preset",   "ultrafast",    "-pix_fmt",  "yuv420p",
         "-c:a", "aac",   "-shortest", "-metadata", "title=A Film", "-metadata", "artist=Someone"});
    make("titled.mkv", {"-i", sources["titled.mp4"], "-c", "copy"});
    make("xvid.avi", {"-f", "lavfi", "-i", film("25"), "-f", "lavfi", "-i", tone, "-c:v", "mpeg4",
                      "-vtag", "XviD", "-q:v", "5", "-c:a", "libmp3lame", "-ac", "2", "-shortest"});
    make("tone.opus", {"-f", "lavfi", "-i", tone, "-c:a", "libopus"});
    make("tone.m4a", {"-f", "lavfi", "-i", tone, "-c:a", "aac", "-b:a", "96k"});
    sources["rotated.mp4"] = test::makeRotatedMp4(dir->path(), 90, "rotated.mp4");
    // Two audio languages and a subtitle: the order of the output's streams.
    sources["languages.mkv"] = test::makeMkvTwoAudioAndSubtitle(dir->path(), "languages.mkv");
    // Title "Test Song", artist "Vexa", album "Fixtures" and a JPEG cover.
    sources["song.mp3"] = test::makeMp3WithCover(dir->path(), "song.mp3");
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
    sources.clear();
  }

  // Converts `source` to `destination`; the output's path, "" on failure.
  std::string convert(const std::string& source, const std::string& destination,
                      std::vector<std::string> extra = {}) {
    std::string base = "out" + std::to_string(outputs++);
    std::vector<std::string> args = {"convert", "-q",       sources[source], "--to", destination,
                                     "-o",      out.path(), "--name",        base};
    args.insert(args.end(), extra.begin(), extra.end());
    ProgramRun run = vexa(args);
    EXPECT_EQ(run.status, 0) << source << " to " << destination << ": " << run.err;
    if (run.status != 0 || run.out.empty()) return "";
    return run.out.substr(0, run.out.size() - 1);
  }

  static TempDir* dir;
  static std::map<std::string, std::string> sources;
  TempDir out;
  int outputs = 0;
};

TempDir* FaithfulOutputTest::dir = nullptr;
std::map<std::string, std::string> FaithfulOutputTest::sources;

// A frame-rate limit never raises a rate and keeps one within it exactly;
// a rate above it is divided down to a standard rate.
TEST_F(FaithfulOutputTest, FrameRateUnderTheDestinationsLimit) {
  struct Case {
    const char* source;
    const char* destination;
    const char* rate;  // ffprobe's r_frame_rate of the output
  } cases[] = {
      {"asp-24.mkv", "phone", "24000/1001"}, {"asp-30.mkv", "ipod", "30000/1001"},
      {"asp-15.mkv", "iphone", "15/1"},      {"asp-50.mkv", "phone", "25/1"},
      {"asp-60.mkv", "phone", "30000/1001"}, {"asp-24.mkv", "mp4", "24000/1001"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.source) + " to " + c.destination;
    ASSERT_TRUE(sources.count(c.source)) << name;
    std::string output = convert(c.source, c.destination);
    ASSERT_FALSE(output.empty()) << name;
    Json probe = probeOrEmpty(output);
    ASSERT_FALSE(probe["streams"].empty()) << name;
    for (const Json& s : probe["streams"]) {
      if (s.value("codec_type", "") != "video") continue;
      EXPECT_EQ(s.value("r_frame_rate", ""), c.rate) << name;
    }
  }
}

// The file's tags reach every output, through every back-end path; cover
// art goes where the container holds it, and elsewhere leaves no stream.
TEST_F(FaithfulOutputTest, TagsAndCoverArtAreKept) {
  struct Case {
    const char* source;
    const char* destination;
    const char* title;
    const char* artist;
    bool cover;
  } cases[] = {
      {"song.mp3", "mp3", "Test Song", "Vexa", true},
      {"song.mp3", "flac", "Test Song", "Vexa", true},
      {"song.mp3", "mp4", "Test Song", "Vexa", true},
      {"song.mp3", "m4a", "Test Song", "Vexa", true},
      {"song.mp3", "alac", "Test Song", "Vexa", true},
      {"song.mp3", "ogg", "Test Song", "Vexa", true},
      {"song.mp3", "opus", "Test Song", "Vexa", true},
      {"song.mp3", "mkv", "Test Song", "Vexa", true},
      {"titled.mp4", "mkv", "A Film", "Someone", false},
      {"titled.mkv", "mp4", "A Film", "Someone", false},
      {"titled.mkv", "phone", "A Film", "Someone", false},
      {"titled.mp4", "webm", "A Film", "Someone", false},
      {"titled.mp4", "avi", "A Film", "Someone", false},
      {"titled.mkv", "m4a", "A Film", "Someone", false},
      {"titled.mp4", "alac", "A Film", "Someone", false},
      {"titled.mkv", "mp3", "A Film", "Someone", false},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.source) + " to " + c.destination;
    ASSERT_TRUE(sources.count(c.source)) << name;
    std::string output = convert(c.source, c.destination);
    ASSERT_FALSE(output.empty()) << name;
    Json probe = probeOrEmpty(output);
    EXPECT_EQ(fileTag(probe, "title"), c.title) << name;
    EXPECT_EQ(fileTag(probe, "artist"), c.artist) << name;
    std::string order = streamOrder(probe);
    EXPECT_EQ(order.find('p') != std::string::npos, c.cover) << name << ": " << order;
    if (std::string(c.source) == "song.mp3") {
      EXPECT_EQ(order.find('v'), std::string::npos) << name << ": the cover is no video";
    }
  }
}

// Streams that already fit the destination are copied bit for bit; the
// outputs put video first, then audio, then subtitles.
TEST_F(FaithfulOutputTest, FitStreamsAreCopiedAndVideoComesFirst) {
  struct Case {
    const char* source;
    const char* destination;
    std::vector<std::string> copied;  // stream specifiers whose packets are unchanged
    const char* order;                // the output's streams, see streamOrder
  } cases[] = {
      {"xvid.avi", "avi", {"v:0", "a:0"}, "va"},
      {"asp-24.mkv", "mkv", {"v:0", "a:0"}, "va"},
      {"tone.opus", "opus", {"a:0"}, "a"},
      {"tone.m4a", "m4a", {"a:0"}, "a"},
      {"rotated.mp4", "mp4", {"v:0", "a:0"}, "va"},
      {"titled.mkv", "mp4", {"v:0", "a:0"}, "va"},
      {"languages.mkv", "mkv", {"v:0", "a:0", "a:1", "s:0"}, "vaas"},
      {"languages.mkv", "mp4", {"v:0"}, "vaas"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.source) + " to " + c.destination;
    ASSERT_TRUE(sources.count(c.source)) << name;
    std::string output = convert(c.source, c.destination);
    ASSERT_FALSE(output.empty()) << name;
    for (const std::string& spec : c.copied) {
      std::string before = packetHash(sources[c.source], spec);
      EXPECT_FALSE(before.empty()) << name << " " << spec;
      EXPECT_EQ(packetHash(output, spec), before) << name << " " << spec;
    }
    Json probe = probeOrEmpty(output);
    EXPECT_EQ(streamOrder(probe), c.order) << name;
    if (std::string(c.source) == "rotated.mp4") {
      Json video = probe["streams"][0];
      ASSERT_TRUE(video.contains("side_data_list")) << name << ": the rotation is lost";
      Json source = probeOrEmpty(sources[c.source])["streams"][0];
      EXPECT_EQ(video["side_data_list"][0].value("rotation", 0),
                source["side_data_list"][0].value("rotation", 1))
          << name;
    }
  }
}

}  // namespace
}  // namespace vexa
