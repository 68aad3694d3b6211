/*
 * Moves audio from demuxer to codec to resampler into one buffer, pending, which read() drains and
 * decodeMore() refills. After open(), a caller sets the output rate and then reads. seek() empties
 * the buffer and the codec and builds a new resampler at the same rate; decoded samples are then
 * dropped until the target time. The flags draining and finished carry the end of the stream
 * along, so samples still held by the codec and the resampler come out before reading ends.
 */
#include "audio/audio_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace vexa {
namespace {

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// A damaged stretch is skipped packet by packet; this many failures in a
// row means the rest cannot be decoded.
constexpr int kMaxFailuresInARow = 200;

}  // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::open(const std::string& path, std::string& error) {
  std::unique_ptr<AudioDecoder> d(new AudioDecoder);
  if (int r = avformat_open_input(&d->format, path.c_str(), nullptr, nullptr); r < 0) {
    error = errorText(r);
    return nullptr;
  }
  if (int r = avformat_find_stream_info(d->format, nullptr); r < 0) {
    error = errorText(r);
    return nullptr;
  }
  // The first audio stream, as a conversion takes it.
  for (unsigned i = 0; i < d->format->nb_streams; ++i) {
    if (d->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      d->stream = static_cast<int>(i);
      break;
    }
  }
  if (d->stream < 0) {
    error = "the file holds no audio stream";
    return nullptr;
  }
  AVStream* s = d->format->streams[d->stream];
  const AVCodec* decoder = avcodec_find_decoder(s->codecpar->codec_id);
  if (!decoder) {
    error =
        std::string("no decoder for the audio codec ") + avcodec_get_name(s->codecpar->codec_id);
    return nullptr;
  }
  d->codec = avcodec_alloc_context3(decoder);
  d->frame = av_frame_alloc();
  d->packet = av_packet_alloc();
  if (!d->codec || !d->frame || !d->packet) {
    error = "out of memory";
    return nullptr;
  }
  if (int r = avcodec_parameters_to_context(d->codec, s->codecpar); r < 0) {
    error = errorText(r);
    return nullptr;
  }
  d->codec->pkt_timebase = s->time_base;
  if (int r = avcodec_open2(d->codec, decoder, nullptr); r < 0) {
    error = "the audio cannot be decoded (" + errorText(r) + ")";
    return nullptr;
  }
  if (d->codec->sample_rate > 0) d->sourceRate_ = d->codec->sample_rate;
  // The container's duration is in microseconds, so 2500000 gives 2.5. The stream's own is in
  // ticks of its time base: 120000 ticks of 1/48000 s also give 2.5. With neither, duration_ stays
  // 0.
  if (d->format->duration > 0) {
    d->duration_ = static_cast<double>(d->format->duration) / AV_TIME_BASE;
  } else if (s->duration > 0) {
    d->duration_ = static_cast<double>(s->duration) * av_q2d(s->time_base);
  }
  return d;
}

// open() also destroys a half-built decoder when it fails; these calls accept pointers that are
// still null.
AudioDecoder::~AudioDecoder() {
  swr_free(&resampler);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
}

bool AudioDecoder::setOutputRate(int rate, std::string& error) {
  swr_free(&resampler);
  outputRate = rate;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  AVChannelLayout in;
  // Without a channel order the default layout for the count is used: 2 channels become stereo,
  // and a count of 0 is raised to 1, mono.
  if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || codec->ch_layout.nb_channels <= 0) {
    av_channel_layout_default(&in, std::max(codec->ch_layout.nb_channels, 1));
  } else {
    av_channel_layout_copy(&in, &codec->ch_layout);
  }
  int r = swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, rate, &in, codec->sample_fmt,
                              sourceRate_, 0, nullptr);
  av_channel_layout_uninit(&in);
  if (r >= 0) r = swr_init(resampler);
  if (r < 0) {
    error = "the audio cannot be resampled (" + errorText(r) + ")";
    swr_free(&resampler);
    return false;
  }
  return true;
}

// With 1024 frames wanted and 600 pending, the loop copies 600, decodes more and copies 424.
// pendingOffset counts floats, so the 600 frames move it by 1200.
int AudioDecoder::read(float* out, int frames) {
  int done = 0;
  while (done < frames) {
    size_t available = (pending.size() - pendingOffset) / kChannels;
    if (available == 0) {
      // decodeMore() can set finished and still return true with the last samples, so finished is
      // looked at only once pending is used up.
      if (finished || !decodeMore()) break;
      continue;
    }
    size_t take = std::min(available, static_cast<size_t>(frames - done));
    std::memcpy(out + done * kChannels, pending.data() + pendingOffset,
                take * kChannels * sizeof(float));
    pendingOffset += take * kChannels;
    done += static_cast<int>(take);
  }
  return done;
}

bool AudioDecoder::decodeMore() {
  // Local to the call, so a frame that yields samples ends a run of failures.
  int failures = 0;
  while (failures < kMaxFailuresInARow) {
    int r = avcodec_receive_frame(codec, frame);
    if (r == 0) {
      bool converted = convert(frame);
      if (converted) trimToSeekTarget();
      av_frame_unref(frame);
      if (converted && pending.size() > pendingOffset) return true;
      continue;  // the resampler kept everything for now, or all came before the seek
    }
    if (r == AVERROR_EOF) {
      // The resampler's last samples, then the end.
      finished = true;
      return convert(nullptr);
    }
    if (r != AVERROR(EAGAIN)) {
      ++failures;  // a frame that cannot be decoded: go on with the next packet
      continue;
    }
    if (draining) {
      finished = true;
      return convert(nullptr);
    }
    r = av_read_frame(format, packet);
    if (r < 0) {
      // The end of the file, or a part the demuxer cannot get past.
      draining = true;
      // A null packet tells the codec that no input follows: it gives out the frames it still
      // holds, then reports the end.
      avcodec_send_packet(codec, nullptr);
      continue;
    }
    if (packet->stream_index == stream && avcodec_send_packet(codec, packet) < 0) ++failures;
    av_packet_unref(packet);
  }
  finished = true;
  return convert(nullptr);
}

void AudioDecoder::trimToSeekTarget() {
  if (seekTarget < 0) return;
  AVStream* s = format->streams[stream];
  int64_t pts = frame->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) {
    seekTarget = -1;  // no time to trim by: played from the packet found
    return;
  }
  double start = format->start_time != AV_NOPTS_VALUE
                     ? static_cast<double>(format->start_time) / AV_TIME_BASE
                     : 0.0;
  double at = static_cast<double>(pts) * av_q2d(s->time_base) - start;
  // For a target of 2.0 s and a frame at 1.984375 s, 48000 Hz output gives 750 early frames, or
  // 1500 floats. If pending has 2048 floats, 548 stay and trimming ends; if it has 1500 or fewer,
  // all are dropped and the next frame is trimmed too.
  size_t early =
      at >= seekTarget ? 0 : static_cast<size_t>((seekTarget - at) * outputRate) * kChannels;
  size_t have = pending.size() - pendingOffset;
  if (early < have) seekTarget = -1;  // the time falls in this frame: trimmed, done
  pendingOffset += std::min(early, have);
}

bool AudioDecoder::convert(const AVFrame* source) {
  const uint8_t** input = source ? const_cast<const uint8_t**>(source->extended_data) : nullptr;
  int inputFrames = source ? source->nb_samples : 0;
  // An upper bound that counts samples the resampler already holds, so pending is sized to it and
  // then cut to what was made. This overwrites pending, which must be used up by then. A null
  // source flushes the resampler.
  int room = swr_get_out_samples(resampler, inputFrames);
  if (room <= 0) return false;
  pending.resize(static_cast<size_t>(room) * kChannels);
  uint8_t* output = reinterpret_cast<uint8_t*>(pending.data());
  int made = swr_convert(resampler, &output, room, input, inputFrames);
  pending.resize(static_cast<size_t>(std::max(made, 0)) * kChannels);
  pendingOffset = 0;
  return made > 0;
}

bool AudioDecoder::seek(double seconds) {
  pending.clear();
  pendingOffset = 0;
  draining = false;
  finished = false;
  int64_t start = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
  // Stream index -1 below makes the target count in microseconds: 1.5 s with a start time of 25000
  // gives 1525000.
  int64_t target = start + static_cast<int64_t>(std::max(seconds, 0.0) * AV_TIME_BASE);
  if (av_seek_frame(format, -1, target, AVSEEK_FLAG_BACKWARD) < 0 &&
      avformat_seek_file(format, -1, INT64_MIN, target, target, 0) < 0) {
    finished = true;
    return false;
  }
  // Drops frames from the old position and ends the codec's draining state, in which it would take
  // no new packets.
  avcodec_flush_buffers(codec);
  seekTarget = std::max(seconds, 0.0);
  // A fresh resampler: the old one still holds samples from before.
  std::string ignored;
  return setOutputRate(outputRate, ignored);
}

}  // namespace vexa
