// Placeholders of codec templates ("$size", "$bits(64000,160000)" ...) and
// the recalculations of picture size, frame rate and channel count they
// rest on. Each placeholder fixes its own order of sources: the override,
// the rule's target, the stream itself.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/diagnostics.h"
#include "base/saturating_cast.h"
#include "conversion/conversion.h"
#include "conversion/frame_rate.h"

namespace vexa {

namespace {

constexpr int kBitRates[] = {32000, 64000, 128000, 160000, 192000, 256000, 320000};
constexpr int kSampleRates[] = {44100, 48000, 96000};

// A leading decimal integer: blanks skipped, optional sign, 0 without digits.
int leadingInteger(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// Bits per second of "128k" or "128000".
int bitRateOf(const std::string& text) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (end && (*end == 'k' || *end == 'K')) value = std::min(value, 1000000L) * 1000;
  return static_cast<int>(std::clamp(value, 0L, 1000000000L));
}

// The arguments of the target's limit(...) under `key`, null when the
// target holds no such function.
const std::vector<std::string>* limitArguments(const VXAttributeMap& target,
                                               const std::string& key) {
  VXAttributePtr attribute = target.get(key);
  if (!attribute || attribute->type != ATTR_FUNCTION) return nullptr;
  const auto& function = static_cast<const VXAttributeFunction&>(*attribute);
  if (function.name != "limit" || function.args.empty()) return nullptr;
  return &function.args;
}

// A size of another shape than the source's picture would stretch it: the
// picture is fitted into that box instead, each side even. A size of the
// same shape (its aspect within 1 %) stands exactly as given.
void fitWithoutStretching(int sourceWidth, int sourceHeight, int& w, int& h) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || w <= 0 || h <= 0) return;
  double sourceAspect = static_cast<double>(sourceWidth) / sourceHeight;
  double aspect = static_cast<double>(w) / h;
  if (std::fabs(aspect / sourceAspect - 1) <= 0.01) return;
  double scale =
      std::min(static_cast<double>(w) / sourceWidth, static_cast<double>(h) / sourceHeight);
  int fitWidth = static_cast<int>(std::lround(sourceWidth * scale / 2)) * 2;
  int fitHeight = static_cast<int>(std::lround(sourceHeight * scale / 2)) * 2;
  w = std::max(fitWidth, 2);
  h = std::max(fitHeight, 2);
}

// "WxH" with both sides in 1..kMaxPictureSide (sscanf's %d has no defined
// result past the int range).
bool readSize(const std::string& text, int& w, int& h) {
  char* end = nullptr;
  long long width = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != 'x') return false;
  const char* rest = end + 1;
  long long height = std::strtoll(rest, &end, 10);
  if (end == rest || width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide)
    return false;
  w = static_cast<int>(width);
  h = static_cast<int>(height);
  return true;
}

// Raised to the first table value not below v; the last value is the ceiling.
template <size_t N>
int roundUpTo(const int (&table)[N], int v) {
  for (int standard : table) {
    if (v <= standard) return standard;
  }
  return table[N - 1];
}

}  // namespace

void VXConversion::parse_parameter(const std::string& token, std::string& name, std::string& value,
                                   double* lower, double* upper) {
  std::string body = !token.empty() && token[0] == '$' ? token.substr(1) : token;
  size_t open = body.find('(');
  name = body.substr(0, open);
  value.clear();
  bool bounds = lower && upper;
  if (bounds) *lower = *upper = 0;
  if (open == std::string::npos) return;
  // The last character is taken to be the closing parenthesis.
  std::string argument =
      body.size() > open + 1 ? body.substr(open + 1, body.size() - open - 2) : "";
  size_t comma = argument.find(',');
  if (comma == std::string::npos) {
    value = argument;
    return;
  }
  value = argument.substr(comma + 1);
  if (bounds) {
    *lower = leadingInteger(argument.substr(0, comma));
    *upper = leadingInteger(value);
  }
}

bool VXConversion::recalculateSize(VXVideoInfo& videoInfo, const VXAttributeMap& targetMap,
                                   int* width, int* height) {
  int sourceWidth = videoInfo.getWidth();
  int sourceHeight = videoInfo.getHeight();
  int w = sourceWidth;
  int h = sourceHeight;
  auto deliver = [&] {
    if (width) *width = w;
    if (height) *height = h;
  };

  if (pContext && pContext->hasOverrideValue("size")) {
    int ow = 0;
    int oh = 0;
    if (readSize(pContext->getOverrideValue("size")->stringValue(), ow, oh)) {
      w = ow;
      h = oh;
      fitWithoutStretching(sourceWidth, sourceHeight, w, h);
      deliver();
      return true;
    }
  }

  // The target's limit and the host's max-size box: the tighter of each side.
  int longLimit = kUnboundedSide;
  int shortLimit = kUnboundedSide;
  bool limited = false;
  if (const std::vector<std::string>* limit = limitArguments(targetMap, "size")) {
    longLimit = leadingInteger((*limit)[0]);
    shortLimit = limit->size() > 1 ? leadingInteger((*limit)[1]) : longLimit;
    limited = true;
  }
  int boxLong = 0;
  int boxShort = 0;
  if (maxSizeBox(boxLong, boxShort)) {
    longLimit = std::min(longLimit, boxLong);
    shortLimit = std::min(shortLimit, boxShort);
    limited = true;
  }
  if (limited) {
    bool landscape = sourceWidth >= sourceHeight;
    int longer = landscape ? sourceWidth : sourceHeight;
    int shorter = landscape ? sourceHeight : sourceWidth;
    if (longer > longLimit || shorter > shortLimit) {
      int newShort = saturatingCast<int>(static_cast<double>(shorter) / longer * longLimit);
      int newLong = longLimit;
      // newShort of 0 (a degenerate limit) would divide by zero.
      if (newShort > shortLimit && newShort > 0) {
        newLong = saturatingCast<int>(static_cast<double>(shortLimit) *
                                      (static_cast<double>(longLimit) / newShort));
        newShort = shortLimit;
      }
      // Even sides, the odd side of an odd box rounded down into it.
      newLong += newLong % 2 ? (newLong < longLimit ? 1 : -1) : 0;
      newShort += newShort % 2 ? (newShort < shortLimit ? 1 : -1) : 0;
      w = landscape ? newLong : newShort;
      h = landscape ? newShort : newLong;
      deliver();
      return true;
    }
  }

  if (h == 1088) h = 1080;
  if (w % 2) ++w;
  if (h % 2) ++h;
  deliver();
  return false;
}

bool VXConversion::recalculateFPS(VXVideoInfo& videoInfo, const VXAttributeMap& targetMap,
                                  FrameRate* rate) {
  FrameRate source = exactFrameRate(videoInfo.getFPS());
  FrameRate result = source;
  bool changed = false;
  if (pContext && pContext->hasOverrideValue("fps")) {
    double value = 0;
    if (std::sscanf(pContext->getOverrideValue("fps")->stringValue().c_str(), "%lf", &value) == 1 &&
        value > 0) {
      result = exactFrameRate(value);
      changed = true;
    }
  }
  // A limit bounds the override too, and never raises a rate.
  if (const std::vector<std::string>* limit = limitArguments(targetMap, "fps")) {
    double most = std::strtod((*limit)[0].c_str(), nullptr);
    FrameRate limited = limitedFrameRate(result.value(), most);
    changed = changed || limited.num != result.num || limited.den != result.den;
    result = limited;
  }
  if (rate) *rate = result;
  return changed;
}

bool VXConversion::recalculateChannels(VXAudioInfo& audioInfo, const VXAttributeMap& targetMap,
                                       double* channels) {
  int source = audioInfo.getChannels();
  if (channels) *channels = source;
  const std::vector<std::string>* limit = limitArguments(targetMap, "channels");
  if (!limit) return false;
  int most = leadingInteger((*limit)[0]);
  if (source <= most) return false;
  if (channels) *channels = most;
  return true;
}

int VXConversion::writtenChannels(VXAudioInfo& audioInfo, const VXAttributeMap& targetMap) {
  int channels = audioInfo.getChannels();
  if (pContext && pContext->hasOverrideValue("channels")) {
    channels = saturatingCast<int>(pContext->getOverrideValue("channels")->numberValue());
  }
  VXAttributePtr codec = targetMap.get("codec");
  if (!codec) return channels;
  std::string name = codec->stringValue();
  std::string flavour;
  if (codec->type == ATTR_FUNCTION) {
    const auto& function = static_cast<const VXAttributeFunction&>(*codec);
    name = function.name;
    if (!function.args.empty()) flavour = function.args[0];
  }
  VXCodecPtr target = pDefinition->match_codec(name);
  VXAttributePtr ffmpeg = target ? target->getAttribute("ffmpeg", flavour) : nullptr;
  std::string text = ffmpeg ? ffmpeg->stringValue() : "";
  size_t at = text.find("$channels(");
  if (at == std::string::npos) return channels;
  std::string token = text.substr(at, text.find_first_of(" \t", at) - at);
  std::string unusedName, unusedValue;
  double lower = 0, upper = 0;
  parse_parameter(token, unusedName, unusedValue, &lower, &upper);
  VXAttributePtr choice = parameterValue("audio-channels");
  if (choice && choice->stringValue() == "keep" && upper > 0) {
    upper = std::max(upper, static_cast<double>(std::min(audioInfo.getChannels(), 8)));
  }
  return upper > 0 ? std::min(channels, static_cast<int>(upper)) : channels;
}

VXAttributePtr VXConversion::takeOverride(const std::string& name) {
  if (!pContext || !pContext->hasOverrideValue(name)) return nullptr;
  usedOverrides.insert(name);
  return pContext->getOverrideValue(name);
}

std::string VXConversion::replace_video_arg(const std::string& token, VXVideoInfo& videoInfo,
                                            const VXAttributeMap& targetMap) {
  std::string name;
  std::string value;
  parse_parameter(token, name, value);
  int w = 0;
  int h = 0;
  if (name == "size") {
    takeOverride("size");
    recalculateSize(videoInfo, targetMap, &w, &h);
    // A side the file did not say (or said out of all reason) is no size to
    // scale from: "" drops "-s", and ffmpeg keeps the picture's own.
    return w > 0 && h > 0 ? formatString("%dx%d", w, h) : std::string();
  }
  if (name == "fps") {
    takeOverride("fps");
    FrameRate rate;
    recalculateFPS(videoInfo, targetMap, &rate);
    // An unknown source rate is left to ffmpeg rather than guessed.
    return rate.num > 0 ? rate.text() : "25";
  }
  if (name == "pad") {
    if (VXAttributePtr pad = takeOverride("pad")) return pad->stringValue();
    takeOverride("size");
    recalculateSize(videoInfo, targetMap, &w, &h);
    return formatString("pad=%i:%i", w, h);
  }
  if (name == "crop") {
    // The intermediate movie is already cropped by its maker.
    VXAttributePtr crop = takeOverride("crop");
    if (crop && !bIntermediate) return crop->stringValue();
    takeOverride("size");
    recalculateSize(videoInfo, targetMap, &w, &h);
    return formatString("crop=%i:%i", w, h);
  }
  if (name == "aspect") {
    VXAttributePtr aspect = takeOverride("aspect");
    return aspect ? aspect->stringValue() : "16:9";
  }
  if (name == "pixfmt") {
    // 10-bit (and deeper) sources stay 10-bit, such as HDR video; the rest 8-bit 4:2:0.
    bool deep = videoInfo.hasProperty("bitdepth") && videoInfo.getBitDepth() > 8;
    return deep ? "yuv420p10le" : "yuv420p";
  }
  return "";
}

std::string VXConversion::replace_audio_arg(const std::string& token, VXAudioInfo& audioInfo,
                                            const VXAttributeMap& targetMap) {
  std::string name;
  std::string value;
  double lower = 0;
  double upper = 0;
  parse_parameter(token, name, value, &lower, &upper);
  // audio-channels "keep": a surround source passes a stereo template's bound.
  VXAttributePtr channelChoice = name == "channels" ? parameterValue("audio-channels") : nullptr;
  if (channelChoice && channelChoice->stringValue() == "keep" && upper > 0) {
    upper = std::max(upper, static_cast<double>(std::min(audioInfo.getChannels(), 8)));
  }

  int v = 0;
  if (name == "channels") {
    if (VXAttributePtr target = targetMap.get("channels")) {
      v = saturatingCast<int>(target->numberValue());
      double limited = 0;
      bool applies = recalculateChannels(audioInfo, targetMap, &limited);
      // A limit(...) has no number value: it leaves the count to the limit.
      if (v == 0 || applies) v = saturatingCast<int>(limited);
    } else if (VXAttributePtr forced = takeOverride("channels")) {
      v = saturatingCast<int>(forced->numberValue());
    } else {
      v = audioInfo.getChannels();
    }
  } else if (name == "bits") {
    // The host's bit rate wins over the one the destination promises: a
    // user who asks for 320 kbit/s must get it. It is a stereo rate: a
    // surround track beside the stereo one keeps the destination's.
    VXAttributePtr chosen = hostParameterValue("audio-bitrate");
    if (chosen && writtenChannels(audioInfo, targetMap) <= 2) {
      v = bitRateOf(chosen->stringValue());
    } else if (VXAttributePtr forced = takeOverride("bits")) {
      v = saturatingCast<int>(forced->numberValue());
    } else if (VXAttributePtr target = targetMap.get("bits")) {
      v = saturatingCast<int>(target->numberValue());
    } else {
      // Reports give kbit/s, bytes per second or bit/s; guess by size.
      long long b = std::max(audioInfo.getBitRate(), 0LL);  // negative: unknown
      if (b < 1000) {
        b *= 1000;
      } else if (b < 32000) {
        b *= 8;
      }
      v = saturatingCast<int>(static_cast<double>(b));
    }
  } else if (name == "samplerate") {
    if (VXAttributePtr target = targetMap.get("samplerate")) {
      v = saturatingCast<int>(target->numberValue());
    } else if (VXAttributePtr forced = takeOverride("samplerate")) {
      v = saturatingCast<int>(forced->numberValue());
    } else {
      v = saturatingCast<int>(audioInfo.getSampleRate());
    }
  } else {
    return "";
  }

  if (v == 0 && !value.empty()) return value;
  if (name == "bits") {
    if (v > 256000 && v != 320000) v = 256000;
    v = roundUpTo(kBitRates, v);
    // Lowered so that the host's target size can be reached.
    v = static_cast<int>(cappedAudioRate(v, writtenChannels(audioInfo, targetMap)));
  } else if (name == "samplerate") {
    if (v == 22050) {
      v = 44100;
    } else if (v < 44100) {
      v = 48000;
    }
    v = roundUpTo(kSampleRates, v);
  }
  if (lower > 0 && upper > 0) {
    if (v < static_cast<int>(lower)) v = static_cast<int>(lower);
    if (v > static_cast<int>(upper)) v = static_cast<int>(upper);
  }
  return formatString("%i", v);
}

}  // namespace vexa
