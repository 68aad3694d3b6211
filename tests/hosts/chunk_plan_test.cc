// The chunk plan from a source's packet index, and the argument lists made
// from the unsplit conversion's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/chunks/chunk_arguments.h"
#include "hosts/chunks/chunk_plan.h"
#include "hosts/chunks/video_index.h"

namespace vexa::hosts {
namespace {

// ffprobe's compact output for `frames` frames of 1/25 s at a time base of
// 1/12800, a keyframe every `gop` frames, packets in decode order with
// one B-frame after each reference (as x264 writes them).
std::string probeOutput(int frames, int gop) {
  std::string text;
  for (int i = 0; i < frames; ++i) {
    // Swaps the frames in pairs after the first, giving 0, 2, 1, 4, 3 and so on. With 100 frames,
    // packet 97 shows frame 98, packet 98 shows 97, and packet 99 has no partner left and shows
    // itself. A frame lasts 12800 / 25 = 512 ticks.
    int shown = i % 2 == 1 && i + 1 < frames ? i + 1 : (i % 2 == 0 && i > 0 ? i - 1 : i);
    text += "packet|pts=" + std::to_string(shown * 512) +
            "|flags=" + (shown % gop == 0 ? "K_" : "__") + "\n";
  }
  return text + "stream|time_base=1/12800\nformat|start_time=0.000000\n";
}

TEST(VideoIndexTest, ReadsFramesInDisplayOrderAndRefusesWhatCannotBeCut) {
  VideoIndex index = parseVideoIndex(probeOutput(100, 25));
  ASSERT_TRUE(index.usable) << index.why;
  ASSERT_EQ(index.pts.size(), 100u);
  // The packets arrive as 0, 1024, 512, ..., so this holds only if the parser sorts them by time
  // stamp. The keyframe numbers below are positions in that sorted list, not in packet order.
  for (size_t i = 0; i < index.pts.size(); ++i)
    ASSERT_EQ(index.pts[i], 512 * static_cast<long long>(i));
  EXPECT_EQ(index.keyframes, (std::vector<size_t>{0, 25, 50, 75}));
  // The last frame starts at 3.96 s; the duration also counts the 0.04 s for which it is shown.
  EXPECT_DOUBLE_EQ(index.durationSeconds(), 4.0);

  struct Case {
    std::string output, why;
  };
  // Each output breaks one condition of an index that can be cut: time stamps present, a keyframe
  // first, no two frames at one time, at least one frame, and a time base that can be divided by.
  const std::vector<Case> cases = {
      {"packet|pts=N/A|flags=K_\nstream|time_base=1/25\n", "raw stream"},
      {"packet|pts=0|flags=__\npacket|pts=1|flags=K_\nstream|time_base=1/25\n",
       "does not begin with a keyframe"},
      {"packet|pts=0|flags=K_\npacket|pts=0|flags=__\nstream|time_base=1/25\n",
       "share one time stamp"},
      {"stream|time_base=1/25\n", "no video frames"},
      {"packet|pts=0|flags=K_\nstream|time_base=0/0\n", "no time base"},
  };
  for (const Case& c : cases) {
    VideoIndex bad = parseVideoIndex(c.output);
    EXPECT_FALSE(bad.usable) << c.output;
    // Only a fragment of the reason is compared, so its wording may change around it.
    EXPECT_NE(bad.why.find(c.why), std::string::npos) << bad.why;
  }
}

TEST(ChunkPlanTest, CutsOnKeyframesCoveringEveryFrameOnce) {
  VideoIndex index = parseVideoIndex(probeOutput(250, 25));  // 10 s, a keyframe a second
  ASSERT_TRUE(index.usable);
  struct Case {
    int count;
    std::vector<size_t> firstFrames;
  };
  // The wanted cuts lie at multiples of 10 s / count and move to a nearby keyframe. For four
  // chunks they are 2.5, 5 and 7.5 s, and the cuts land on frames 50, 125 and 175. Ten keyframes
  // allow ten chunks at most, so asking for 40 gives the same plan as asking for 10.
  const std::vector<Case> cases = {
      {2, {0, 125}},      // 5 s is half-way between the keyframes at 100 and 125: the later
      {3, {0, 75, 175}},  // 3.33 s and 6.67 s: the keyframes at 3 s and 7 s
      {4, {0, 50, 125, 175}},
      {10, {0, 25, 50, 75, 100, 125, 150, 175, 200, 225}},
      {40, {0, 25, 50, 75, 100, 125, 150, 175, 200, 225}},  // no more cuts than keyframes
  };
  for (const Case& c : cases) {
    std::vector<Chunk> chunks = splitAtKeyframes(index, c.count);
    std::vector<size_t> firsts;
    // The frame at which the next chunk has to begin. Comparing it with firstFrame in the loop
    // rules out both gaps and overlaps, and its final value of 250 shows that the last chunk
    // reaches the end.
    size_t next = 0;
    double seconds = 0;
    for (const Chunk& chunk : chunks) {
      firsts.push_back(chunk.firstFrame);
      EXPECT_EQ(chunk.firstFrame, next) << c.count;
      EXPECT_DOUBLE_EQ(chunk.start, chunk.firstFrame * 0.04);
      next = chunk.firstFrame + chunk.frames;
      seconds += chunk.seconds;
    }
    EXPECT_EQ(firsts, c.firstFrames) << c.count;
    EXPECT_EQ(next, 250u);
    EXPECT_NEAR(seconds, 10.0, 1e-9);
  }
  // 7200 s in pieces of 60 s makes 120 chunks. A source shorter than one piece still gets one
  // chunk, and a full day, which would need 1440, is held at kMaxChunks.
  EXPECT_EQ(chunkCountFor(7200, 60), 120);
  EXPECT_EQ(chunkCountFor(30, 60), 1);
  EXPECT_EQ(chunkCountFor(86400, 60), kMaxChunks);
}

TEST(ChunkPlanTest, SettingsFromTheCommandLine) {
  struct Case {
    std::string text;
    double seconds;
    bool valid;
    ChunkSetting::Mode mode;
    int count;
  };
  // A count has to be a whole number and nothing else, so "4x" and the empty text are refused; so
  // are 1, which would split nothing, and 301. The last case has a valid mode and fails on its
  // chunk length of 0.5 s.
  const std::vector<Case> cases = {
      {"off", 60, true, ChunkSetting::Mode::Off, 0},
      {"auto", 60, true, ChunkSetting::Mode::Auto, 0},
      {"8", 60, true, ChunkSetting::Mode::Count, 8},
      {"1", 60, false, {}, 0},
      {"301", 60, false, {}, 0},
      {"4x", 60, false, {}, 0},
      {"", 60, false, {}, 0},
      {"auto", 0.5, false, {}, 0},
  };
  for (const Case& c : cases) {
    std::string why;
    std::optional<ChunkSetting> setting = parseChunkSetting(c.text, c.seconds, &why);
    ASSERT_EQ(setting.has_value(), c.valid) << c.text;
    // A refused setting must come with a reason. The loop then moves on, because the checks below
    // read the value inside the optional.
    if (!setting) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(setting->mode, c.mode);
    EXPECT_EQ(setting->count, c.count);
    // The text made from a setting is the one it was parsed from, so it can be passed on as an
    // argument again.
    EXPECT_EQ(chunkSettingText(*setting), c.text);
  }
}

// Splits at spaces and knows no quoting, so an argument with a space in it cannot be written in
// these tests. Runs of spaces give no empty words.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    // Without this, the last word would leave end at npos, and end + 1 would wrap to 0 and start
    // the loop over.
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string joined(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& word : list) text += (text.empty() ? "" : " ") + word;
  return text;
}

TEST(ChunkArgumentsTest, EachPieceKeepsTheUnsplitOptionsOfItsStreams) {
  // An extra subtitle file as a second input, the video in the middle.
  const std::string unsplit =
      "-i ./film.mkv -i ./film.srt -y -metadata title=Film -movflags faststart -threads 2 "
      "-map 0:a:0 -c:0 aac -b:0 160000 -ac:0 2 "
      "-map 0:v:0 -c:1 libx265 -tag:1 hvc1 -preset fast -crf 26 -pix_fmt:1 yuv420p -s:1 640x360 "
      "-map 1:s:0 -c:2 mov_text -metadata:s:2 language=fra -disposition:2 default "
      "./out/film.mp4";
  std::string why;
  // The 1 is the video's position among the output streams, the one used in options such as -c:1,
  // and not its number in the source.
  std::optional<PlanArguments> plan = splitPlanArguments(words(unsplit), 1, &why);
  ASSERT_TRUE(plan) << why;
  // The piece has one output stream, so the video's options are renumbered from :1 to :0. The
  // subtitle input, the title and -movflags are left out, while -threads stays. The seek stands
  // before -i and the length is given as a frame count.
  EXPECT_EQ(joined(chunkArguments(*plan, 12.5, 300, "/w/chunk-3.mp4")),
            "ffmpeg -nostdin -hide_banner -v error -ss 12.500000 -i ./film.mkv -y -threads 2 "
            "-map 0:v:0 -c:0 libx265 -tag:0 hvc1 -preset fast -crf 26 -pix_fmt:0 yuv420p -s:0 "
            "640x360 -map_metadata -1 -map_chapters -1 -frames:v 300 -progress pipe:1 "
            "/w/chunk-3.mp4");
  // With the video gone the subtitles move up from :2 to :1, and the audio keeps :0. The title
  // stays here so that the assembly can take the tags from this file.
  EXPECT_EQ(joined(restArguments(*plan, "/w/rest.mp4")),
            "ffmpeg -nostdin -hide_banner -v error -i ./film.mkv -i ./film.srt -y -metadata "
            "title=Film -threads 2 -map 0:a:0 -c:0 aac -b:0 160000 -ac:0 2 -map 1:s:0 -c:1 "
            "mov_text -metadata:s:1 language=fra -disposition:1 default -progress pipe:1 "
            "/w/rest.mp4");
  // Input 0 is the joined video and input 1 the rest. The maps restore the unsplit order of audio,
  // video, subtitles, so the video's tag goes to stream 1 again. -movflags appears only here,
  // where the final file is written.
  EXPECT_EQ(joined(assemblyArguments(*plan, "/w/list", "/w/rest.mp4", "/w/out.mp4")),
            "ffmpeg -nostdin -hide_banner -v error -y -f concat -safe 0 -i /w/list -i /w/rest.mp4 "
            "-map 1:0 -map 0:v:0 -map 1:1 -c copy -tag:1 hvc1 -map_metadata 1 -map_chapters 1 "
            "-metadata title=Film -movflags faststart /w/out.mp4");
  // Video alone: no rest, and nothing to take tags from but the list.
  plan = splitPlanArguments(words("-i a.mp4 -y -map 0:v:0 -c:0 libx264 -an b.mp4"), 0, &why);
  ASSERT_TRUE(plan) << why;
  EXPECT_TRUE(restArguments(*plan, "/w/rest.mp4").empty());
  EXPECT_EQ(joined(assemblyArguments(*plan, "/w/list", "", "/w/out.mp4")),
            "ffmpeg -nostdin -hide_banner -v error -y -f concat -safe 0 -i /w/list -map 0:v:0 -c "
            "copy -map_metadata -1 -map_chapters -1 /w/out.mp4");
  // A capped rate: the chunks after the first do not assume the buffer
  // reserve the chunk before them may have spent.
  plan = splitPlanArguments(
      words("-i a.mp4 -y -map 0:v:0 -c:0 libx264 -crf 22 -maxrate:v 6M -bufsize:v 12M b.mp4"), 0,
      &why);
  ASSERT_TRUE(plan) << why;
  // The first chunk starts at 0 and has no chunk before it, so it gets no such option. The later
  // one starts with 1200000, a tenth of the 12M buffer.
  EXPECT_EQ(joined(chunkArguments(*plan, 0, 50, "c0.mp4")).find("rc_init_occupancy"),
            std::string::npos);
  EXPECT_NE(joined(chunkArguments(*plan, 4, 50, "c1.mp4")).find("-rc_init_occupancy 1200000 "),
            std::string::npos);
  // A quote inside a quoted name is written by closing the quotes, adding an escaped quote and
  // opening them again.
  EXPECT_EQ(concatList({"/w/it's.mp4"}), "ffconcat version 1.0\nfile '/w/it'\\''s.mp4'\n");
}

TEST(ChunkArgumentsTest, RefusesWhatAChunkCannotDoOnItsOwn) {
  struct Case {
    std::string arguments;
    int video;
    std::string why;
  };
  // Clip limits, a changed frame rate, filters and two-pass encoding are refused with the matching
  // reason. The last case asks for output stream 1 when the arguments make only stream 0.
  const std::vector<Case> cases = {
      {"-ss 5.000 -i a.mp4 -y -map 0:v:0 -c:0 libx264 b.mp4", 0, "a clip"},
      {"-i a.mp4 -y -t 10 -map 0:v:0 -c:0 libx264 b.mp4", 0, "a clip"},
      {"-i a.mp4 -y -map 0:v:0 -c:0 libx264 -r:0 30 b.mp4", 0, "frame rate"},
      {"-i a.mp4 -y -map 0:v:0 -c:0 libx264 -vf fps=30 b.mp4", 0, "filter"},
      {"-i a.mp4 -y -map 0:v:0 -c:0 libx264 -pass 1 b.mp4", 0, "two-pass"},
      {"-i a.mp4 -y -map 0:a:0 -c:0 aac b.mp4", 1, "not converted"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(splitPlanArguments(words(c.arguments), c.video, &why)) << c.arguments;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace vexa::hosts
