// The destinations for today's devices (hevc, av1, web), end to end: vexa
// converts small generated clips and ffprobe judges codec, tag, bit depth,
// colour description, size and layout of what it wrote.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <string>
#include <vector>

#include "support/clip_maker.h"
#include "support/media_probe.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

// Generates clips with ffmpeg, runs them through vexa and reads the results back with ffprobe.
// Tables pair a source and a destination with the stream properties expected in the output. Where
// it matters whether video was copied or encoded again, the argument list printed by match is
// asked, since the finished file may look the same either way. Each test owns a temporary folder
// that holds both its sources and its outputs, so output names must differ from one conversion to
// the next. Clips have to be made, and checked for an empty path, before vexa is given them.
const std::vector<std::string> kHdrColour = {"-color_primaries", "bt2020",      "-color_trc",
                                             "smpte2084",        "-colorspace", "bt2020nc"};

// Source clips: a few frames each, so that even 4K stays small and quick.
std::map<std::string, std::string> makeClips(const test::TempDir& dir) {
  std::map<std::string, std::string> clips;
  // Arguments are joined in the order ffmpeg needs: both inputs, the caller's video options, the
  // audio options and last the output path. Options placed before an input would apply to that
  // input instead of the output.
  auto make = [&](const std::string& name, const std::string& size, double seconds,
                  std::vector<std::string> video) {
    std::string path = dir.file(name);
    std::vector<std::string> args = {
        "-f", "lavfi",
        "-i", "testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds),
        "-f", "lavfi",
        "-i", "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds)};
    args.insert(args.end(), video.begin(), video.end());
    args.insert(args.end(), {"-c:a", "aac", "-ac", "2", path});
    // An empty path records a failed clip under its name, so the caller can say which one is
    // missing.
    clips[name] = test::runFfmpeg(args, path) ? path : "";
  };
  std::vector<std::string> hevc10 = {"-c:v",         "libx265",         "-preset",  "ultrafast",
                                     "-x265-params", "log-level=error", "-pix_fmt", "yuv420p10le"};
  // These options mark the stream as BT.2020 with a PQ transfer, which the rows with hdr set
  // expect to find again in the output.
  hevc10.insert(hevc10.end(), kHdrColour.begin(), kHdrColour.end());
  // 0.2 seconds at 25 frames a second is 5 frames, which keeps the 3840x2160 encode short.
  make("hdr-4k.mkv", "3840x2160", 0.2, hevc10);
  // The realtime deadline and the high cpu-used value trade quality for speed; only the format of
  // this clip matters here.
  std::vector<std::string> vp910 = {"-c:v",      "libvpx-vp9", "-deadline", "realtime",
                                    "-cpu-used", "8",          "-pix_fmt",  "yuv420p10le"};
  vp910.insert(vp910.end(), kHdrColour.begin(), kHdrColour.end());
  make("hdr-vp9.mkv", "320x240", 1, vp910);
  make("av1.mp4", "320x240", 1, {"-c:v", "libsvtav1", "-preset", "12", "-pix_fmt", "yuv420p"});
  // Constant 8 Mbit/s: above the web destination's cap.
  make("fat-h264.mp4", "320x240", 1,
       {"-c:v", "libx264", "-preset", "ultrafast", "-b:v", "8M", "-minrate", "8M", "-maxrate", "8M",
        "-bufsize", "2M", "-x264-params", "nal-hrd=cbr"});
  // No bit rate is forced, in contrast to the clip above: the web destination is expected to copy
  // this one and to encode the other again.
  make("thin-h264.mp4", "320x240", 1, {"-c:v", "libx264", "-preset", "ultrafast"});
  return clips;
}

// True when `vexa match --args` copies the first video stream.
bool copiesVideo(const std::string& source, const std::string& destination) {
  test::ProgramRun run = test::runVexa({"match", source, "--to", destination, "--args"});
  std::replace(run.out.begin(), run.out.end(), ' ', '\n');  // one argument a line
  std::vector<std::string> args;
  // Collects the pieces that end in a line break; text after the last break would be dropped. For
  // example "-map\n0:v:0\n-c:0\ncopy\n" gives four words.
  for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    args.push_back(run.out.substr(start, end - start));
  }
  // The codec value stands two words after the stream specifier: in "-map 0:v:0 -c:0 copy" the
  // match is at 0:v:0, the next word is -c:0 and the one after it is copy. The bound i + 2 keeps
  // that read inside the list.
  for (size_t i = 0; i + 2 < args.size(); ++i) {
    if (args[i] == "0:v:0") return args[i + 2] == "copy";
  }
  // An argument list that never maps the first video stream counts as not copying it.
  return false;
}

// Each row is checked twice: the plan from match tells whether the video is copied, then a real
// conversion is probed for what was written.
TEST(ModernDestinationsTest, CodecTagDepthAndColourAsPromised) {
  test::TempDir dir;
  std::map<std::string, std::string> clips = makeClips(dir);
  for (const auto& [name, path] : clips) ASSERT_FALSE(path.empty()) << name;

  struct Case {
    const char* source;
    const char* destination;
    // Expected answer of copiesVideo, not something read from the output file.
    bool copied;
    const char* codec;
    const char* tag;
    const char* pixfmt;
    // An empty string skips the check, as for the H.264 stream that is copied and so keeps
    // whatever profile its source has.
    const char* profile;
    bool hdr;  // BT.2020 primaries and matrix, PQ transfer
    int width, height;
  };
  const std::vector<Case> cases = {
      // Fit HEVC is copied, retagged from hev1 to hvc1.
      {"hdr-4k.mkv", "hevc", true, "hevc", "hvc1", "yuv420p10le", "Main 10", true, 3840, 2160},
      {"hdr-vp9.mkv", "hevc", false, "hevc", "hvc1", "yuv420p10le", "Main 10", true, 320, 240},
      {"thin-h264.mp4", "hevc", false, "hevc", "hvc1", "yuv420p", "Main", false, 320, 240},
      {"av1.mp4", "av1", true, "av1", "av01", "yuv420p", "Main", false, 320, 240},
      {"hdr-vp9.mkv", "av1", false, "av1", "av01", "yuv420p10le", "Main", true, 320, 240},
      {"thin-h264.mp4", "web", true, "h264", "avc1", "yuv420p", "", false, 320, 240},
      {"fat-h264.mp4", "web", false, "h264", "avc1", "yuv420p", "High", false, 320, 240},
  };
  // Numbers the outputs out0, out1 and so on, because some sources and destinations occur in
  // several rows and share one folder.
  int n = 0;
  for (const Case& c : cases) {
    std::string name = std::string(c.source) + " to " + c.destination;
    EXPECT_EQ(copiesVideo(clips[c.source], c.destination), c.copied) << name;
    std::string base = "out" + std::to_string(n++);
    test::ProgramRun run = test::runVexa({"convert", "-q", clips[c.source], "--to", c.destination,
                                          "-o", dir.path(), "--name", base});
    // Stops the test here, since without an output file the probes below would only add misleading
    // failures.
    ASSERT_EQ(run.status, 0) << name << ": " << run.err;
    std::string output = dir.file(base + ".mp4");
    EXPECT_TRUE(test::indexFirst(output)) << name << ": moov before mdat";
    nlohmann::json probe = test::probeAll(output);
    std::vector<nlohmann::json> video = test::streamsOf(probe, "video");
    ASSERT_EQ(video.size(), 1u) << name;
    const nlohmann::json& v = video[0];
    EXPECT_EQ(v.value("codec_name", ""), c.codec) << name;
    EXPECT_EQ(v.value("codec_tag_string", ""), c.tag) << name;
    EXPECT_EQ(v.value("pix_fmt", ""), c.pixfmt) << name;
    // The first character of an empty string is the terminating zero, so this is false when no
    // profile is expected.
    if (*c.profile) {
      EXPECT_EQ(v.value("profile", ""), c.profile) << name;
    }
    EXPECT_EQ(v.value("width", 0), c.width) << name;
    EXPECT_EQ(v.value("height", 0), c.height) << name;
    // Compares two booleans, so a row without HDR passes with any other value or none: for
    // thin-h264.mp4 an absent field gives false, which equals hdr. The two lines below work the
    // same way.
    EXPECT_EQ(v.value("color_primaries", "") == "bt2020", c.hdr) << name;
    EXPECT_EQ(v.value("color_transfer", "") == "smpte2084", c.hdr) << name;
    EXPECT_EQ(v.value("color_space", "") == "bt2020nc", c.hdr) << name;
    std::vector<nlohmann::json> audio = test::streamsOf(probe, "audio");
    ASSERT_EQ(audio.size(), 1u) << name;
    EXPECT_EQ(audio[0].value("codec_name", ""), "aac") << name;
    EXPECT_EQ(audio[0].value("channels", 0), 2) << name;
    if (std::string(c.destination) == "web") {
      // The source runs at 8 Mbit/s and must come out at 6.5 Mbit/s or less. ffprobe reports the
      // rate as a string, hence atol.
      EXPECT_LE(std::atol(v.value("bit_rate", "0").c_str()), 6500000) << name << ": the cap";
    }
  }
}

// Both sources carry six audio channels but in different codecs: AC-3 must still be AC-3
// afterwards, while FLAC must have become AAC. In both cases a stereo AAC track follows the
// surround one.
TEST(ModernDestinationsTest, TvKeepsSurroundAndAddsAStereoTrack) {
  test::TempDir dir;
  auto make = [&](const std::string& name, std::vector<std::string> codecs) {
    std::string path = dir.file(name);
    // The pan filter copies the single sine channel into all six channels of a 5.1 layout. Once
    // one stream is mapped by hand ffmpeg no longer picks the others, so the video is mapped as
    // well.
    std::vector<std::string> args = {"-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc2=size=320x240:rate=25:duration=1",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=440:sample_rate=48000:duration=1",
                                     "-filter_complex",
                                     "[1:a]pan=5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0[a]",
                                     "-map",
                                     "0:v",
                                     "-map",
                                     "[a]"};
    args.insert(args.end(), codecs.begin(), codecs.end());
    args.push_back(path);
    return test::runFfmpeg(args, path) ? path : "";
  };
  struct Case {
    std::string source;
    const char* pixfmt;
    const char* surround;  // codec of the kept surround track
  };
  // The clips are made while this table is being built; a failed one leaves an empty source, which
  // the loop checks before using it.
  const std::vector<Case> cases = {
      {make("hevc10-ac3.mkv", {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                               "log-level=error", "-pix_fmt", "yuv420p10le", "-c:a", "ac3"}),
       "yuv420p10le", "ac3"},
      {make("h264-flac.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "flac"}),
       "yuv420p", "aac"},
  };
  int n = 0;
  for (const Case& c : cases) {
    ASSERT_FALSE(c.source.empty());
    std::string base = "tv" + std::to_string(n++);
    test::ProgramRun run =
        test::runVexa({"convert", "-q", c.source, "--to", "tv", "-o", dir.path(), "--name", base});
    ASSERT_EQ(run.status, 0) << c.source << ": " << run.err;
    std::string output = dir.file(base + ".mp4");
    EXPECT_TRUE(test::indexFirst(output)) << c.source;
    nlohmann::json probe = test::probeAll(output);
    std::vector<nlohmann::json> video = test::streamsOf(probe, "video");
    ASSERT_EQ(video.size(), 1u) << c.source;
    EXPECT_EQ(video[0].value("codec_name", ""), "hevc") << c.source;
    EXPECT_EQ(video[0].value("codec_tag_string", ""), "hvc1") << c.source;
    EXPECT_EQ(video[0].value("pix_fmt", ""), c.pixfmt) << c.source;
    std::vector<nlohmann::json> audio = test::streamsOf(probe, "audio");
    // Must hold before audio[1] is read below. The order matters too: surround is first, stereo
    // second.
    ASSERT_EQ(audio.size(), 2u) << c.source;
    EXPECT_EQ(audio[0].value("codec_name", ""), c.surround) << c.source;
    EXPECT_EQ(audio[0].value("channels", 0), 6) << c.source;
    // 5.1 or 5.1(side), as the encoder of the source chose.
    EXPECT_EQ(audio[0].value("channel_layout", "").rfind("5.1", 0), 0u) << c.source;
    EXPECT_EQ(audio[1].value("codec_name", ""), "aac") << c.source;
    EXPECT_EQ(audio[1].value("channels", 0), 2) << c.source;
    EXPECT_EQ(audio[1].value("channel_layout", ""), "stereo") << c.source;
  }
}

TEST(ModernDestinationsTest, InterlacedVideoIsDeinterlacedUnlessTurnedOff) {
  test::TempDir dir;
  std::string source = dir.file("interlaced.mkv");
  // The ildct and ilme flags ask for interlaced coding and tff=1 puts the top field first, so the
  // stream is marked as interlaced although the test pattern itself is not.
  ASSERT_TRUE(test::runFfmpeg(
      {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=0.5", "-c:v", "libx264",
       "-preset", "ultrafast", "-flags", "+ildct+ilme", "-x264-params", "tff=1", source},
      source));
  auto deinterlaces = [&](const std::string& destination, std::vector<std::string> options) {
    std::vector<std::string> args = {"match", source, "--to", destination, "--args"};
    args.insert(args.end(), options.begin(), options.end());
    test::ProgramRun run = test::runVexa(args);
    EXPECT_EQ(run.status, 0) << destination << ": " << run.err;
    // The blanks on both sides require yadif to be an argument of its own, so a longer word that
    // contains it does not count.
    return run.out.find(" yadif ") != std::string::npos;
  };
  for (const char* destination : {"mp4", "web", "hevc", "av1", "tv"}) {
    EXPECT_TRUE(deinterlaces(destination, {})) << destination;
    // Paired with the line above, this shows that the parameter is what removes the filter, not
    // some other property of the clip.
    EXPECT_FALSE(deinterlaces(destination, {"--param", "deinterlace=0"})) << destination;
    // Planning alone would not show that ffmpeg accepts the filter, so the default plan is also
    // carried out. The destination serves as output name, which keeps the five files apart.
    test::ProgramRun run = test::runVexa(
        {"convert", "-q", source, "--to", destination, "-o", dir.path(), "--name", destination});
    EXPECT_EQ(run.status, 0) << destination << ": " << run.err;
  }
}

}  // namespace
}  // namespace vexa
