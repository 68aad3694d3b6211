// Where one film's video is cut into chunks: on keyframes, into pieces of
// roughly equal length.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "hosts/chunks/video_index.h"

namespace vexa::hosts {

// More chunks than this cost more in start-up and joins than they gain.
constexpr int kMaxChunks = 300;

// --chunks auto|N|off and --chunk-seconds.
struct ChunkSetting {
  enum class Mode { Off, Auto, Count };
  Mode mode = Mode::Off;
  int count = 0;               // Mode::Count: this many chunks
  double chunkSeconds = 60.0;  // Mode::Auto: about this long each
};

// The setting for `text` ("auto", "off" or a count of at least 2); none
// with *why set when it is none of these.
std::optional<ChunkSetting> parseChunkSetting(const std::string& text, double chunkSeconds,
                                              std::string* why);

// "auto", "off" or the count, as parseChunkSetting reads it.
std::string chunkSettingText(const ChunkSetting& setting);

// A run of whole frames of the source: [firstFrame, firstFrame + frames).
struct Chunk {
  size_t firstFrame = 0;
  size_t frames = 0;
  double start = 0.0;    // of its first frame, in seconds from the first frame of the video
  double seconds = 0.0;  // of its frames
};

// `count` chunks (fewer when the source has fewer keyframes), each
// beginning on the keyframe nearest to its even share of the length.
// REQUIRES: index.usable, count >= 1.
std::vector<Chunk> splitAtKeyframes(const VideoIndex& index, int count);

// How many chunks of about `chunkSeconds` a video of `seconds` makes, at
// most kMaxChunks and at least one.
int chunkCountFor(double seconds, double chunkSeconds);

}  // namespace vexa::hosts
