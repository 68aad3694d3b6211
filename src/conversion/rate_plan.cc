// Rate control of the video: the host's video bit rate, or the rate a
// target size leaves for the video once the audio and the container's
// overhead are counted, and whether the audio must give way for it.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/diagnostics.h"
#include "conversion/conversion.h"
#include "conversion/quantities.h"

namespace vexa {
namespace {

// The audio rates a lowered track may take, as its template rounds them.
constexpr double kAudioRates[] = {32000, 64000, 128000, 160000, 192000, 256000, 320000};
// Below this a picture is mostly blocks: bits per pixel of each frame.
constexpr double kLeastBitsPerPixel = 0.01;
constexpr double kLeastVideoRate = 16000;
// Bytes the container adds per packet (sample tables, block headers) and
// once (headers, index); a guess the size check after the encode corrects.
constexpr double kPacketOverhead = 10;
constexpr double kFixedOverhead = 4096;
constexpr double kAudioPacketsPerSecond = 48000.0 / 1024;

// Bits per second of a copied stream's reported rate, which reports give in
// kbit/s, bytes per second or bit/s.
double reportedRate(long long rate) {
  if (rate <= 0) return 0;
  if (rate < 1000) return rate * 1000.0;
  if (rate < 32000) return rate * 8.0;
  return static_cast<double>(rate);
}

// The lowest rate a converted audio track of `channels` is lowered to.
double audioFloor(int channels) { return channels <= 2 ? 64000 : 32000.0 * channels; }

// One audio output stream as the size budget counts it.
struct AudioShare {
  double rate = 0;   // bits per second at the destination's rate
  double floor = 0;  // the least it may be lowered to; = rate when it cannot be
  double at(double cap) const { return std::max(floor, std::min(rate, cap)); }
};

double audioTotal(const std::vector<AudioShare>& shares, double cap) {
  double total = 0;
  for (const AudioShare& share : shares) total += share.at(cap);
  return total;
}

}  // namespace

double VXConversion::askedVideoRate() const {
  VXAttributePtr value = hostParameterValue("video-bitrate");
  std::optional<double> rate = value ? parseBitRate(value->stringValue()) : std::nullopt;
  return rate.value_or(0.0);
}

double VXConversion::askedTargetSize() const {
  VXAttributePtr value = hostParameterValue("target-size");
  std::optional<double> size = value ? parseByteSize(value->stringValue()) : std::nullopt;
  return size.value_or(0.0);
}

std::string VXConversion::askedRateText() const {
  if (askedTargetSize() > 0)
    return "target-size " + hostParameterValue("target-size")->stringValue();
  if (askedVideoRate() > 0)
    return "video-bitrate " + hostParameterValue("video-bitrate")->stringValue();
  return "";
}

double VXConversion::cappedAudioRate(double rate, int channels) const {
  if (audioRateCap <= 0 || rate <= audioRateCap) return rate;
  return std::max(std::min(rate, audioFloor(channels)), audioRateCap);
}

std::string VXConversion::planRates() {
  videoRate = 0;
  audioRateCap = 0;
  targetBytes = 0;
  nonVideoBytes = 0;
  pictureOverheadBytes = 0;
  const double size = askedTargetSize();
  const double asked = askedVideoRate();
  if (size <= 0 && asked <= 0) return "";
  if (size > 0 && asked > 0) return "give video-bitrate or target-size, not both";

  // What the plan writes, with the destination's audio rates.
  std::vector<std::string> args;
  std::string error = errorMessage;
  bool built = construct_ffmpeg_args(args, "plan");
  errorMessage = error;
  if (!built) return "";  // the conversion itself says why
  const VXStreamDecision* video = nullptr;
  for (const VXStreamDecision& d : decisions) {
    if (d.kind == "video" && d.action == "convert" && d.output >= 0) video = &d;
  }
  if (!video) return askedRateText() + " needs a video stream to encode, and the plan has none";
  if (asked > 0) {
    videoRate = asked;
    return "";
  }

  const double seconds = writtenDuration();
  if (seconds <= 0) return askedRateText() + " needs the file's length, which is unknown";
  VXVideoInfo& picture = *sources[video->file]->videoStreams[video->index];
  const VXAttributeMap* pictureTarget = nullptr;
  for (size_t k = 0; k < streamTypes.size() && !pictureTarget; ++k) {
    if (streamTypes[k] == "video" && streamSources[k] == video->file &&
        streamIndexes[k] == video->index) {
      pictureTarget = &streamRules[k]->to.front();
    }
  }
  if (!pictureTarget) return "";
  int width = 0, height = 0;
  recalculateSize(picture, *pictureTarget, &width, &height);
  FrameRate rate;
  recalculateFPS(picture, *pictureTarget, &rate);
  double fps = rate.value() > 0 ? rate.value() : 30;
  double leastVideo = std::max(kLeastVideoRate, kLeastBitsPerPixel * width * height * fps);

  std::vector<AudioShare> audio;
  for (const VXStreamDecision& d : decisions) {
    if (d.kind != "audio" || d.output < 0) continue;
    AudioShare share;
    VXAudioInfo& stream = *sources[d.file]->audioStreams[d.index];
    if (d.action == "copy") {
      share.rate = share.floor = reportedRate(stream.getBitRate());
    } else {
      std::string option = indexParameter("-b", d.output);
      for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == option) share.rate = std::atof(args[i + 1].c_str());
      }
      if (share.rate <= 0) share.rate = reportedRate(stream.getBitRate());
      int channels = d.channels > 0 ? d.channels : stream.getChannels();
      share.floor = std::min(share.rate, audioFloor(channels));
    }
    audio.push_back(share);
  }
  double packets = fps + kAudioPacketsPerSecond * audio.size();
  double overhead = kFixedOverhead + packets * seconds * kPacketOverhead;
  // Aim at the middle of the 2 % under the size: encoders miss a rate by
  // about a percent either way.
  double budget = (size * kTargetAim - overhead) * 8 / seconds;

  double highest = 0;
  for (const AudioShare& share : audio) highest = std::max(highest, share.rate);
  double cap = highest;
  if (budget - audioTotal(audio, cap) < leastVideo) {
    // The highest rate of the table that leaves the video enough.
    cap = 0;
    for (double candidate : kAudioRates) {
      if (budget - audioTotal(audio, candidate) >= leastVideo) cap = candidate;
    }
    if (cap == 0) {
      double least = ((leastVideo + audioTotal(audio, 0)) * seconds / 8 + overhead) / kTargetAim;
      return askedRateText() + " cannot be reached: the smallest size of this " +
             formatString("%.1f", seconds) + " s output is " + byteSizeText(least);
    }
    audioRateCap = cap;
  }
  videoRate = budget - audioTotal(audio, cap);
  targetBytes = size;
  nonVideoBytes = audioTotal(audio, cap) * seconds / 8 + overhead;
  pictureOverheadBytes = kFixedOverhead + fps * seconds * kPacketOverhead;
  return "";
}

}  // namespace vexa
