// Decodes the first audio stream of a media file with FFmpeg's libraries,
// a little at a time, into interleaved 32-bit float stereo at a chosen
// sample rate.
//
// Thread-safety: none; the owner serialises every call.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace vexa {

class AudioDecoder {
 public:
  static constexpr int kChannels = 2;

  // The decoder for `path`; null with `error` set when the file cannot be
  // opened or holds no audio stream that can be decoded.
  static std::unique_ptr<AudioDecoder> open(const std::string& path, std::string& error);
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // The stream's own rate (44100 when it does not say).
  int sourceRate() const { return sourceRate_; }
  // Seconds, 0 when unknown.
  double duration() const { return duration_; }

  // Output at `rate`; false with `error` set when no resampler can be made.
  bool setOutputRate(int rate, std::string& error);
  // Writes up to `frames` frames to `out`; fewer only at the end of the
  // stream or where decoding cannot go on (a damaged file).
  // REQUIRES: setOutputRate has succeeded.
  int read(float* out, int frames);
  // Back to the first sample; false when the file cannot be read again.
  bool rewind() { return seek(0.0); }
  // To `seconds` from the first sample, to the sample: the demuxer goes to
  // the packet before and what precedes the time is decoded and dropped.
  // False when the file cannot be read from there.
  bool seek(double seconds);

 private:
  AudioDecoder() = default;
  bool decodeMore();
  bool convert(const AVFrame* frame);
  // Drops what `frame`, just converted, holds before seekTarget.
  void trimToSeekTarget();

  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwrContext* resampler = nullptr;
  int stream = -1;
  int sourceRate_ = 44100;
  int outputRate = 0;
  double duration_ = 0.0;
  bool draining = false;       // the demuxer is done; the codec gives its last frames
  bool finished = false;       // nothing more comes
  std::vector<float> pending;  // decoded, not yet read
  size_t pendingOffset = 0;
  double seekTarget = -1;  // seconds the next decoded frame is trimmed to; -1 none
};

}  // namespace vexa
