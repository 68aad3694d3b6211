/*
 * Turns the chunk options into a setting and cuts a video's frames into chunks at keyframes. The
 * cut takes, for each even share of the length, the nearest keyframe not yet passed, then lays the
 * chunks end to end so that together they cover each frame once. In auto mode the count comes from
 * the video's length and the setting's chunkSeconds before the cut is made.
 */
#include "hosts/chunks/chunk_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vexa::hosts {

std::optional<ChunkSetting> parseChunkSetting(const std::string& text, double chunkSeconds,
                                              std::string* why) {
  ChunkSetting setting;
  setting.chunkSeconds = chunkSeconds;
  // Negated so that NaN, for which every comparison is false, is refused as well.
  if (!(chunkSeconds >= 1.0)) {
    if (why) *why = "--chunk-seconds must be at least 1";
    return std::nullopt;
  }
  if (text == "off") return setting;
  if (text == "auto") {
    setting.mode = ChunkSetting::Mode::Auto;
    return setting;
  }
  char* end = nullptr;
  long count = std::strtol(text.c_str(), &end, 10);
  // "8x" leaves end on the x, and a number too big for long comes back as LONG_MAX, which is over
  // the limit.
  if (text.empty() || *end != '\0' || count < 2 || count > kMaxChunks) {
    if (why) {
      *why = "--chunks takes auto, off or a number of chunks from 2 to " +
             std::to_string(kMaxChunks) + ", not " + text;
    }
    return std::nullopt;
  }
  setting.mode = ChunkSetting::Mode::Count;
  setting.count = static_cast<int>(count);
  return setting;
}

std::string chunkSettingText(const ChunkSetting& setting) {
  switch (setting.mode) {
    case ChunkSetting::Mode::Off:
      return "off";
    case ChunkSetting::Mode::Auto:
      return "auto";
    case ChunkSetting::Mode::Count:
      break;
  }
  return std::to_string(setting.count);
}

std::vector<Chunk> splitAtKeyframes(const VideoIndex& index, int count) {
  const double length = index.durationSeconds();
  auto timeOf = [&](size_t frame) { return index.seconds(index.pts[frame] - index.pts.front()); };
  // The first frame of each chunk: the keyframe nearest to k * length /
  // count, each later than the one before.
  std::vector<size_t> starts{0};
  size_t next = 1;  // the first keyframe the next chunk may begin on
  // A 100 s video cut in 4 aims at 25, 50 and 75 s. Running out of keyframes ends the loop early,
  // with fewer chunks.
  for (int k = 1; k < count && next < index.keyframes.size(); ++k) {
    const double target = length * k / count;
    size_t best = next;
    for (size_t i = next; i < index.keyframes.size(); ++i) {
      if (std::fabs(timeOf(index.keyframes[i]) - target) <
          std::fabs(timeOf(index.keyframes[best]) - target)) {
        best = i;
      }
      // Keyframes are taken to be in time order: the first one past the target is the last that
      // can be nearest.
      if (timeOf(index.keyframes[i]) > target) break;
    }
    starts.push_back(index.keyframes[best]);
    next = best + 1;
  }
  std::vector<Chunk> chunks;
  for (size_t k = 0; k < starts.size(); ++k) {
    Chunk c;
    c.firstFrame = starts[k];
    size_t end = k + 1 < starts.size() ? starts[k + 1] : index.pts.size();
    c.frames = end - c.firstFrame;
    c.start = timeOf(c.firstFrame);
    // The last chunk has no following frame to take a time from, so it ends at the video's length.
    c.seconds = (k + 1 < starts.size() ? timeOf(end) : length) - c.start;
    chunks.push_back(c);
  }
  return chunks;
}

int chunkCountFor(double seconds, double chunkSeconds) {
  // 150 s at 60 s each is 2.5, rounded to 3; 20 s rounds to 0 and is raised to 1. Clamping before
  // the cast keeps a huge count within int.
  double count = std::round(seconds / chunkSeconds);
  return static_cast<int>(std::clamp(count, 1.0, static_cast<double>(kMaxChunks)));
}

}  // namespace vexa::hosts
