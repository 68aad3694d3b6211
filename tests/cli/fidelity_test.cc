// What a faithful conversion keeps, end to end: the built vexa converts
// generated sources to the shipped destinations and ffprobe judges the
// output: the bits per sample of lossless audio, and what a destination
// that reduces them says and does; the colours of HDR video; the titles
// and cover art of Ogg; deinterlacing (tags: tag_fidelity_test.cc).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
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

using test::probeOrEmpty;
using test::ProgramRun;
using test::streamsOf;
using test::TempDir;
using Json = nlohmann::json;

ProgramRun vexa(const std::vector<std::string>& args) { return test::runShippedVexa(args); }

// The sources, made once for all the cases of this file.
class FidelityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    auto make = [](const std::string& name, std::vector<std::string> args) {
      std::string path = dir->file(name);
      args.push_back(path);
      if (test::runFfmpeg(args, path)) sources[name] = path;
    };
    const std::string tone = "sine=frequency=440:sample_rate=48000:duration=2";
    make("deep.flac",
         {"-f", "lavfi", "-i", tone, "-ac", "2", "-c:a", "flac", "-sample_fmt", "s32"});
    make("plain.flac",
         {"-f", "lavfi", "-i", tone, "-ac", "2", "-c:a", "flac", "-sample_fmt", "s16"});
    make("deep.wav", {"-f", "lavfi", "-i", tone, "-ac", "2", "-c:a", "pcm_s24le"});
    // A tone under half a step of 16-bit samples: cut to 16 bits without
    // dither it leaves nothing but 0 and -1.
    make("quiet.flac",
         {"-f", "lavfi", "-i", tone + ",volume=0.0001", "-c:a", "flac", "-sample_fmt", "s32"});
    make("german.mka",
         {"-f", "lavfi", "-i", tone, "-c:a", "flac", "-metadata:s:a:0", "language=ger"});
    // A film with a 5.1 track titled as such, with and without a title of
    // its own.
    for (const auto& [name, title] :
         {std::pair<std::string, std::string>{"surround.mkv", "title=A Film"},
          {"untitled.mkv", "comment=no title"}}) {
      make(name, {"-f",
                  "lavfi",
                  "-i",
                  "testsrc2=size=160x120:rate=25:duration=1",
                  "-f",
                  "lavfi",
                  "-i",
                  tone,
                  "-filter_complex",
                  "[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]",
                  "-map",
                  "0:v",
                  "-map",
                  "[a]",
                  "-c:v",
                  "libx264",
                  "-preset",
                  "ultrafast",
                  "-c:a",
                  "flac",
                  "-shortest",
                  "-metadata",
                  title,
                  "-metadata:s:a:0",
                  "title=English 5.1"});
    }
    // Title "Test Song" and a JPEG cover.
    sources["song.mp3"] = test::makeMp3WithCover(dir->path(), "song.mp3");
    // Interlaced H.264, top field first, as mediainfo reads it (MBAFF).
    make("interlaced.mkv",
         {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=50:duration=2", "-vf",
          "tinterlace=mode=interleave_top,fieldorder=tff", "-flags", "+ilme+ildct", "-c:v",
          "libx264", "-preset", "ultrafast", "-x264-params", "tff=1", "-pix_fmt", "yuv420p"});
    // HDR10, HLG and BT.2020 SDR pictures: 10-bit HEVC with their colour
    // description.
    for (const auto& [name, transfer] : {std::pair<std::string, std::string>{"pq.mp4", "smpte2084"},
                                         {"hlg.mp4", "arib-std-b67"},
                                         {"bt2020.mp4", "bt2020-10"}}) {
      make(name, {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-c:v",
                  "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error",
                  "-color_primaries", "bt2020", "-color_trc", transfer, "-colorspace", "bt2020nc"});
    }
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

  // The plan's text for `source` to `destination`.
  std::string plan(const std::string& source, const std::string& destination) {
    ProgramRun run = vexa({"match", sources[source], "--to", destination});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  static TempDir* dir;
  static std::map<std::string, std::string> sources;
  TempDir out;
  int outputs = 0;
};

TempDir* FidelityTest::dir = nullptr;
std::map<std::string, std::string> FidelityTest::sources;

// The bits per sample ffprobe gives the first audio stream.
int sampleBits(const Json& probe) {
  std::vector<Json> audio = streamsOf(probe, "audio");
  if (audio.empty()) return 0;
  // bits_per_raw_sample is given as text, bits_per_sample as a number.
  int raw = std::atoi(audio[0].value("bits_per_raw_sample", "0").c_str());
  return raw > 0 ? raw : audio[0].value("bits_per_sample", 0);
}

// Lossless destinations keep the source's bits per sample; those that
// promise 16 bits say so in the plan when they reduce them.
TEST_F(FidelityTest, LosslessOutputsKeepTheBitDepth) {
  struct Case {
    const char* source;
    const char* destination;
    const char* codec;
    int bits;
    bool reduced;  // the plan says the samples become 16-bit
  } cases[] = {
      {"deep.flac", "alac", "alac", 24, false},      {"plain.flac", "alac", "alac", 16, false},
      {"deep.wav", "alac", "alac", 24, false},       {"deep.flac", "flac", "flac", 24, false},
      {"deep.wav", "flac", "flac", 24, false},       {"deep.flac", "wav", "pcm_s16le", 16, true},
      {"deep.wav", "wav", "pcm_s16le", 16, true},    {"deep.flac", "tta", "tta", 16, true},
      {"plain.flac", "wav", "pcm_s16le", 16, false},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.source) + " to " + c.destination;
    ASSERT_TRUE(sources.count(c.source)) << name;
    std::string text = plan(c.source, c.destination);
    EXPECT_EQ(text.find("24-bit samples become 16-bit, dithered") != std::string::npos, c.reduced)
        << name << ": " << text;
    std::string output = convert(c.source, c.destination);
    ASSERT_FALSE(output.empty()) << name;
    Json probe = probeOrEmpty(output);
    std::vector<Json> audio = streamsOf(probe, "audio");
    ASSERT_EQ(audio.size(), 1u) << name;
    EXPECT_EQ(audio[0].value("codec_name", ""), c.codec) << name;
    EXPECT_EQ(sampleBits(probe), c.bits) << name;
  }
}

// Cut to 16 bits, a tone quieter than one step survives as dithered noise
// around it, not as a run of 0 and -1 that truncation leaves.
TEST_F(FidelityTest, ReducedDepthIsDithered) {
  ASSERT_TRUE(sources.count("quiet.flac"));
  std::string output = convert("quiet.flac", "wav");
  ASSERT_FALSE(output.empty());
  ProgramRun samples = test::runProgram(
      {"ffmpeg", "-nostdin", "-v", "error", "-i", output, "-f", "s16le", "-c:a", "pcm_s16le", "-"});
  ASSERT_EQ(samples.status, 0) << samples.err;
  ASSERT_GE(samples.out.size(), 2u);
  std::set<int16_t> values;
  for (size_t at = 0; at + 1 < samples.out.size(); at += 2) {
    int16_t value;
    std::memcpy(&value, samples.out.data() + at, 2);
    values.insert(value);
  }
  EXPECT_GT(*values.rbegin(), 0) << "only " << values.size() << " distinct values";
  EXPECT_GT(values.size(), 2u);
}

// A re-encoded sound track keeps its language, through the helper encoder
// too.
TEST_F(FidelityTest, AudioKeepsItsLanguage) {
  for (const char* destination : {"m4a", "alac", "mp4", "opus"}) {
    ASSERT_TRUE(sources.count("german.mka"));
    std::vector<Json> audio = streamsOf(probeOrEmpty(convert("german.mka", destination)), "audio");
    ASSERT_EQ(audio.size(), 1u) << destination;
    std::string language = audio[0].value("tags", Json::object()).value("language", "");
    EXPECT_TRUE(language == "deu" || language == "ger") << destination << ": " << language;
  }
}

// The title of an output's first audio stream ("" when it has none).
std::string trackTitle(const Json& probe) {
  std::vector<Json> audio = streamsOf(probe, "audio");
  if (audio.empty()) return "<no audio>";
  return audio[0].value("tags", Json::object()).value("title", "");
}

// An Ogg file's stream tags are its tags: its title is the file's, never
// the title of the track it came from; a stereo mix does not say 5.1.
TEST_F(FidelityTest, TrackTitlesSayWhatTheOutputIs) {
  struct Case {
    const char* source;
    const char* destination;
    const char* title;
  } cases[] = {
      {"surround.mkv", "opus", "A Film"},     {"surround.mkv", "ogg", "A Film"},
      {"untitled.mkv", "opus", ""},           {"surround.mkv", "webm", "Stereo"},
      {"surround.mkv", "mkv", "English 5.1"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.source) + " to " + c.destination;
    ASSERT_TRUE(sources.count(c.source)) << name;
    Json probe = probeOrEmpty(convert(c.source, c.destination));
    EXPECT_EQ(trackTitle(probe), c.title) << name;
    if (std::string(c.destination) == "opus" || std::string(c.destination) == "ogg") {
      EXPECT_EQ(test::fileTag(probe, "title"), c.title) << name;
    }
  }
}

// Ogg Vorbis and Opus keep cover art in the comment players read, the
// picture as it was.
TEST_F(FidelityTest, OggKeepsCoverArt) {
  ASSERT_TRUE(sources.count("song.mp3"));
  const std::string picture = test::packetHash(sources["song.mp3"], "v:0");
  ASSERT_FALSE(picture.empty());
  for (const char* destination : {"ogg", "opus"}) {
    EXPECT_NE(plan("song.mp3", destination).find("cover: copy picture comment"), std::string::npos)
        << destination;
    std::string output = convert("song.mp3", destination);
    ASSERT_FALSE(output.empty()) << destination;
    Json probe = probeOrEmpty(output);
    EXPECT_EQ(test::streamOrder(probe), "ap") << destination;
    EXPECT_EQ(test::packetHash(output, "v:0"), picture) << destination;
    EXPECT_EQ(test::fileTag(probe, "title"), "Test Song") << destination;
  }
}

// Interlaced and progressive frames ffmpeg's idet filter finds in a file.
std::pair<int, int> fieldCounts(const std::string& path) {
  ProgramRun run = test::runProgram(
      {"ffmpeg", "-nostdin", "-hide_banner", "-i", path, "-vf", "idet", "-f", "null", "-"});
  size_t at = run.err.find("Multi frame detection:");
  int top = -1, bottom = -1, progressive = -1;
  if (at != std::string::npos) {
    std::sscanf(run.err.c_str() + at, "Multi frame detection: TFF: %d BFF: %d Progressive: %d",
                &top, &bottom, &progressive);
  }
  return {top + bottom, progressive};
}

// Every video destination deinterlaces what it converts, as the plan says;
// deinterlace=0 keeps the fields.
TEST_F(FidelityTest, InterlacedVideoIsDeinterlaced) {
  ASSERT_TRUE(sources.count("interlaced.mkv"));
  for (const char* destination : {"webm", "avi", "mp4"}) {
    EXPECT_NE(plan("interlaced.mkv", destination).find(", deinterlaced"), std::string::npos)
        << destination;
    auto [interlaced, progressive] = fieldCounts(convert("interlaced.mkv", destination));
    EXPECT_GT(progressive, interlaced) << destination;
    auto kept = fieldCounts(convert("interlaced.mkv", destination, {"--param", "deinterlace=0"}));
    EXPECT_GT(kept.first, kept.second) << destination << " with deinterlace=0";
  }
}

// The mean luma of the first picture, on the 8-bit scale.
double meanLuma(const std::string& path, int bits) {
  ProgramRun run = test::runProgram({"ffmpeg", "-nostdin", "-i", path, "-vf",
                                     "signalstats,metadata=print:key=lavfi.signalstats.YAVG",
                                     "-frames:v", "1", "-f", "null", "-"});
  size_t at = run.err.find("YAVG=");
  if (at == std::string::npos) return -1;
  return std::atof(run.err.c_str() + at + 5) * 255.0 / ((1 << bits) - 1);
}

// An HDR source re-encoded for an 8-bit destination is tone-mapped and
// tagged BT.709, a BT.2020 one converted, and the plan says so; hevc and tv
// keep HDR.
TEST_F(FidelityTest, HdrBecomesSdrOnlyWhereTheOutputIsEightBit) {
  struct Case {
    const char* source;
    const char* destination;
    const char* transfer;  // ffprobe's color_transfer; "" where the container keeps none
    const char* pixelFormat;
    const char* note;  // what the plan says; "" nothing
  } cases[] = {
      {"pq.mp4", "mp4", "bt709", "yuv420p", "tone-mapped from HDR (PQ)"},
      {"pq.mp4", "phone", "bt709", "yuv420p", "tone-mapped from HDR (PQ)"},
      {"pq.mp4", "ipod", "bt709", "yuv420p", "tone-mapped from HDR (PQ)"},
      {"pq.mp4", "web", "bt709", "yuv420p", "tone-mapped from HDR (PQ)"},
      {"pq.mp4", "webm", "bt709", "yuv420p", "tone-mapped from HDR (PQ)"},
      {"pq.mp4", "avi", "", "yuv420p", "tone-mapped from HDR (PQ)"},
      {"hlg.mp4", "mp4", "bt709", "yuv420p", "tone-mapped from HDR (HLG)"},
      {"bt2020.mp4", "mp4", "bt709", "yuv420p", "its BT.2020 colours converted to BT.709"},
      {"pq.mp4", "hevc", "smpte2084", "yuv420p10le", ""},
      {"hlg.mp4", "tv", "arib-std-b67", "yuv420p10le", ""},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.source) + " to " + c.destination;
    ASSERT_TRUE(sources.count(c.source)) << name;
    std::string text = plan(c.source, c.destination);
    if (*c.note) {
      EXPECT_NE(text.find(c.note), std::string::npos) << name << ": " << text;
    } else {
      EXPECT_EQ(text.find("BT.709"), std::string::npos) << name << ": " << text;
    }
    std::string output = convert(c.source, c.destination);
    ASSERT_FALSE(output.empty()) << name;
    std::vector<Json> video = streamsOf(probeOrEmpty(output), "video");
    ASSERT_EQ(video.size(), 1u) << name;
    EXPECT_EQ(video[0].value("pix_fmt", ""), c.pixelFormat) << name;
    std::string transfer = video[0].value("color_transfer", "");
    if (*c.transfer) {
      EXPECT_EQ(transfer, c.transfer) << name;
    } else {
      EXPECT_NE(transfer, "smpte2084") << name;
    }
    if (*c.note && *c.transfer) {
      EXPECT_EQ(video[0].value("color_primaries", ""), "bt709") << name;
      EXPECT_EQ(video[0].value("color_space", ""), "bt709") << name;
    }
  }
  // The picture itself changes, not only its tags: HDR code values shown
  // as they are would keep the source's brightness.
  std::string output = convert("pq.mp4", "mp4");
  ASSERT_FALSE(output.empty());
  double source = meanLuma(sources["pq.mp4"], 10);
  double mapped = meanLuma(output, 8);
  ASSERT_GT(source, 0);
  ASSERT_GT(mapped, 0);
  EXPECT_GT(std::abs(source - mapped), 20) << source << " and " << mapped;
}

}  // namespace
}  // namespace vexa
