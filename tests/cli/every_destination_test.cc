// Every destination of the shipped catalogue, end to end: the built vexa
// converts short generated clips of the kinds people bring (films at 23.976
// and 29.97 fps with two audio languages and subtitles, 15, 50 and 59.94 fps
// clips, a rotated phone clip, 5.1 sound, an mp3 with cover art) and ffprobe
// says what came out: the frame rate, the tags and the cover, the streams
// copied bit for bit, video first, the surround tracks, and a rotated
// picture shown as its source is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/media_probe.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using test::fileTag;
using test::isPicture;
using test::packetHash;
using test::probeOrEmpty;
using test::ProgramRun;
using test::streamOrder;
using test::TempDir;
using Json = nlohmann::json;

ProgramRun vexa(const std::vector<std::string>& args) { return test::runShippedVexa(args); }

// Video first, then audio, then subtitles, then the cover.
bool videoFirst(const std::string& order) {
  const std::string rank = "vasp";
  return std::is_sorted(order.begin(), order.end(),
                        [&](char a, char b) { return rank.find(a) < rank.find(b); });
}

double rateValue(const std::string& rational) {
  int num = 0, den = 0;
  if (std::sscanf(rational.c_str(), "%d/%d", &num, &den) != 2 || den == 0) return 0;
  return static_cast<double>(num) / den;
}

// The output's frame rate is `expected` ("30000/1001"). Matroska stores the
// frame duration in whole nanoseconds, so 60000/1001 comes back as
// 19001/317: equal there to a part in ten million, which still tells
// 30000/1001 from 2997/100 (a part in a million).
bool sameRate(const std::string& rate, const std::string& expected, const Json& probe) {
  if (rate == expected) return true;
  const std::string format = probe["format"].value("format_name", "");
  if (format.find("matroska") == std::string::npos) return false;
  double a = rateValue(rate), b = rateValue(expected);
  return b > 0 && std::fabs(a - b) / b < 1e-7;
}

// The first video stream's size as it is shown: a quarter turn of its
// display matrix swaps the sides. "" without video.
std::string shownSize(const Json& probe) {
  for (const Json& s : probe.value("streams", Json::array())) {
    if (s.value("codec_type", "") != "video" || isPicture(s)) continue;
    int width = s.value("width", 0), height = s.value("height", 0), rotation = 0;
    for (const Json& side : s.value("side_data_list", Json::array())) {
      rotation = side.value("rotation", rotation);
    }
    if (rotation == 90 || rotation == -90 || rotation == 270) std::swap(width, height);
    return std::to_string(width) + "x" + std::to_string(height);
  }
  return "";
}

std::vector<int> audioChannels(const Json& probe) {
  std::vector<int> channels;
  for (const Json& s : probe.value("streams", Json::array())) {
    if (s.value("codec_type", "") == "audio") channels.push_back(s.value("channels", 0));
  }
  return channels;
}

// A source clip and what its outputs keep of it.
struct Clip {
  const char* name;
  const char* rate;         // ffprobe's r_frame_rate; "" for audio
  const char* rateUnder30;  // the rate under a limit of 30 frames per second
  const char* title;        // "" for none
  const char* artist;
  bool surround;  // its audio is 5.1
};

const Clip kClips[] = {
    {"film.mkv", "24000/1001", "24000/1001", "A Film", "Someone", false},
    {"ntsc.mp4", "30000/1001", "30000/1001", "", "", false},
    {"slow.mp4", "15/1", "15/1", "", "", false},
    {"pal50.mp4", "50/1", "25/1", "", "", false},
    {"ntsc60.mp4", "60000/1001", "30000/1001", "", "", false},
    {"rotated.mp4", "25/1", "25/1", "", "", false},
    {"surround.mkv", "25/1", "25/1", "", "", true},
    {"surround.flac", "", "", "", "", true},
    {"song.mp3", "", "", "Test Song", "Vexa", false},
};

// A stream of a clip that a destination copies: the packets of `from` in
// the clip are those of `to` in the output.
struct Copied {
  const char* clip;
  const char* from;
  const char* to;
};

// What one destination promises.
struct Destination {
  const char* code;
  int fpsLimit;                // 0: every rate is kept exactly
  bool cover;                  // an mp3's cover art is kept
  std::vector<int> surround;   // channels of the output's audio tracks for 5.1 sources
  std::vector<Copied> copied;  // streams that fit and are copied
  bool videoOnly = false;      // files without video are refused
};

// Audio-only destinations keep the fit audio of the clips as it is.
const std::vector<Destination> kDestinations = {
    {"mp4",
     0,
     true,
     {2, 6},
     {{"film.mkv", "v:0", "v:0"},
      {"film.mkv", "a:1", "a:1"},
      {"ntsc.mp4", "v:0", "v:0"},
      {"ntsc.mp4", "a:0", "a:0"},
      {"rotated.mp4", "v:0", "v:0"},
      {"surround.mkv", "a:0", "a:1"}}},
    {"phone", 30, true, {2}, {{"ntsc.mp4", "v:0", "v:0"}, {"rotated.mp4", "v:0", "v:0"}}},
    {"iphone", 30, true, {2}, {{"slow.mp4", "v:0", "v:0"}, {"film.mkv", "a:0", "a:0"}}},
    {"ipod", 30, true, {2}, {{"ntsc.mp4", "v:0", "v:0"}, {"ntsc.mp4", "a:0", "a:0"}}},
    {"mkv",
     0,
     true,
     {6},
     {{"film.mkv", "v:0", "v:0"},
      {"film.mkv", "s:0", "s:0"},
      {"pal50.mp4", "v:0", "v:0"},
      {"surround.mkv", "a:0", "a:0"},
      {"surround.flac", "a:0", "a:0"}}},
    {"webm", 0, false, {2}, {}},
    {"hevc", 0, true, {2}, {{"film.mkv", "a:0", "a:0"}}},
    {"av1", 0, true, {2}, {{"ntsc.mp4", "a:0", "a:0"}}},
    {"web", 0, true, {2}, {{"ntsc.mp4", "v:0", "v:0"}, {"ntsc.mp4", "a:0", "a:0"}}},
    {"tv", 0, true, {6, 2}, {{"surround.mkv", "a:0", "a:0"}}},
    {"avi", 0, false, {2}, {}, true},
    {"mp3", 0, true, {2}, {{"song.mp3", "a:0", "a:0"}}},
    {"m4a", 0, true, {2}, {{"film.mkv", "a:0", "a:0"}, {"ntsc.mp4", "a:0", "a:0"}}},
    {"alac", 0, true, {2}, {}},
    {"flac", 0, true, {6}, {{"surround.flac", "a:0", "a:0"}}},
    {"ogg", 0, true, {2}, {}},
    {"opus", 0, true, {2}, {}},
    {"wav", 0, false, {2}, {}},
    {"tta", 0, false, {2}, {}},
};

// The clips, made once per test program.
class EveryDestinationTest : public ::testing::TestWithParam<Destination> {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    auto make = [](const std::string& name, std::vector<std::string> args) {
      std::string path = dir->file(name);
      args.push_back(path);
      if (test::runFfmpeg(args, path)) sources[name] = path;
    };
    auto film = [](const std::string& rate) {
      return "testsrc2=size=160x120:rate=" + rate + ":duration=1";
    };
    const std::string tone = "sine=frequency=440:sample_rate=48000:duration=1";
    const std::string surround =
        "sine=frequency=440:sample_rate=48000:duration=1,"
        "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0";
    const std::vector<std::string> h264 = {"-c:v",      "libx264",  "-preset",
                                           "ultrafast", "-pix_fmt", "yuv420p"};
    auto withVideo = [&](const std::string& rate, const std::string& audio,
                         std::vector<std::string> codecs) {
      std::vector<std::string> args = {"-f", "lavfi", "-i", film(rate), "-f", "lavfi", "-i", audio};
      args.insert(args.end(), h264.begin(), h264.end());
      args.insert(args.end(), codecs.begin(), codecs.end());
      args.push_back("-shortest");
      return args;
    };

    std::string srt = dir->file("film.srt");
    if (FILE* f = std::fopen(srt.c_str(), "w")) {
      std::fputs("1\n00:00:00,000 --> 00:00:00,900\nHello\n\n", f);
      std::fclose(f);
    }
    make("film.mkv", {"-f",
                      "lavfi",
                      "-i",
                      film("24000/1001"),
                      "-f",
                      "lavfi",
                      "-i",
                      tone,
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=660:sample_rate=48000:duration=1",
                      "-i",
                      srt,
                      "-map",
                      "0:v",
                      "-map",
                      "1:a",
                      "-map",
                      "2:a",
                      "-map",
                      "3:s",
                      "-c:v",
                      "libx264",
                      "-preset",
                      "ultrafast",
                      "-pix_fmt",
                      "yuv420p",
                      "-c:a",
                      "aac",
                      "-c:s",
                      "srt",
                      "-metadata:s:a:0",
                      "language=eng",
                      "-metadata:s:a:1",
                      "language=fra",
                      "-metadata:s:s:0",
                      "language=eng",
                      "-metadata",
                      "title=A Film",
                      "-metadata",
                      "artist=Someone"});
    make("ntsc.mp4", withVideo("30000/1001", tone, {"-c:a", "aac"}));
    make("slow.mp4", withVideo("15", tone, {"-c:a", "aac"}));
    make("pal50.mp4", withVideo("50", tone, {"-c:a", "aac"}));
    make("ntsc60.mp4", withVideo("60000/1001", tone, {"-c:a", "aac"}));
    make("surround.mkv", withVideo("25", surround, {"-c:a", "ac3"}));
    make("surround.flac", {"-f", "lavfi", "-i", surround, "-c:a", "flac"});
    sources["rotated.mp4"] = test::makeRotatedMp4(dir->path(), 90, "rotated.mp4");
    // Title "Test Song", artist "Vexa" and a JPEG cover.
    sources["song.mp3"] = test::makeMp3WithCover(dir->path(), "song.mp3");
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
    sources.clear();
  }

  // Converts `clip` to the destination; the output's path, "" when it
  // failed or was refused (as `refused` says it should be).
  std::string convert(const std::string& clip, const std::string& destination, bool refused) {
    ProgramRun run = vexa(
        {"convert", "-q", sources[clip], "--to", destination, "-o", out.path(), "--name", clip});
    EXPECT_EQ(run.status != 0, refused) << clip << " to " << destination << ": " << run.err;
    if (run.status != 0 || run.out.empty()) return "";
    return run.out.substr(0, run.out.size() - 1);
  }

  static TempDir* dir;
  static std::map<std::string, std::string> sources;
  TempDir out;
};

TempDir* EveryDestinationTest::dir = nullptr;
std::map<std::string, std::string> EveryDestinationTest::sources;

TEST_P(EveryDestinationTest, KeepsWhatItPromises) {
  const Destination& d = GetParam();
  for (const Clip& clip : kClips) {
    const std::string name = std::string(clip.name) + " to " + d.code;
    ASSERT_FALSE(sources[clip.name].empty()) << clip.name << " could not be made";
    std::string output = convert(clip.name, d.code, d.videoOnly && !*clip.rate);
    if (output.empty()) continue;
    Json probe = probeOrEmpty(output);
    std::string order = streamOrder(probe);
    EXPECT_TRUE(videoFirst(order)) << name << ": " << order;

    for (const Json& s : probe.value("streams", Json::array())) {
      if (s.value("codec_type", "") != "video" || isPicture(s)) continue;
      const char* rate = d.fpsLimit == 30 ? clip.rateUnder30 : clip.rate;
      EXPECT_TRUE(sameRate(s.value("r_frame_rate", ""), rate, probe))
          << name << ": " << s.value("r_frame_rate", "") << " for " << rate;
    }
    // A copied rotated stream keeps its display matrix, a converted one is
    // turned upright: either way it is shown as its source is.
    if (std::string(clip.name) == "rotated.mp4" && order.find('v') != std::string::npos) {
      EXPECT_EQ(shownSize(probe), shownSize(probeOrEmpty(sources[clip.name]))) << name;
    }
    if (*clip.title) {
      EXPECT_EQ(fileTag(probe, "title"), clip.title) << name;
      EXPECT_EQ(fileTag(probe, "artist"), clip.artist) << name;
    }
    if (std::string(clip.name) == "song.mp3") {
      EXPECT_EQ(order, d.cover ? "ap" : "a") << name << ": the cover is kept, and is no video";
    }
    if (clip.surround) {
      EXPECT_EQ(audioChannels(probe), d.surround) << name;
    }
    for (const Copied& c : d.copied) {
      if (c.clip != std::string(clip.name)) continue;
      std::string before = packetHash(sources[clip.name], c.from);
      EXPECT_FALSE(before.empty()) << name << " " << c.from;
      EXPECT_EQ(packetHash(output, c.to), before) << name << ": " << c.from << " is not copied";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shipped, EveryDestinationTest, ::testing::ValuesIn(kDestinations),
                         [](const ::testing::TestParamInfo<Destination>& info) {
                           return std::string(info.param.code);
                         });

// The table above covers the catalogue: a new destination needs its row.
TEST(EveryDestinationCatalogueTest, EveryShippedDestinationHasARow) {
  ProgramRun run = vexa({"destinations", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  Json list = Json::parse(run.out, nullptr, false);
  ASSERT_TRUE(list.is_array()) << run.out;
  std::set<std::string> rows;
  for (const Destination& d : kDestinations) rows.insert(d.code);
  for (const Json& destination : list) {
    std::string code = destination.value("code", "");
    EXPECT_TRUE(rows.count(code)) << code << " has no row in kDestinations: say what it keeps";
  }
}

}  // namespace
}  // namespace vexa
