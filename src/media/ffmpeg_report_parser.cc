// Reads what ffmpeg prints when asked only to open a file: the overall
// "Duration" line, one line per stream and the indented metadata blocks.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "base/diagnostics.h"
#include "media/media_reader.h"
#include "media/report_scanner.h"
#include "media/text_helpers.h"

namespace vexa {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of a shorter text, so that text merely compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// A report figure as a whole number; 0 for what no 64-bit integer holds.
long long truncated(double value) {
  // Written as a negated range so that NaN, which fails both comparisons, also ends up as 0. The
  // bounds lie just inside the 64-bit range (about 9.22e18), beyond which the cast is undefined.
  if (!(value > -9.2e18 && value < 9.2e18)) return 0;
  return static_cast<long long>(value);
}

// A zero on either side means an unknown aspect and gives 1.0, so "0:1" does not become 0; 64:45
// gives about 1.42.
double ratio(int a, int b) { return (a == 0 || b == 0) ? 1.0 : static_cast<double>(a) / b; }

void readDuration(VXMediaInfo& info, const std::string& value) {
  int hours = 0, minutes = 0;
  float seconds = 0;
  double bitrate = 0;
  std::string unit;
  // "00:01:30.50, bitrate: 1205 kb/s" fills all five. With "start:" in between, the scan stops
  // after the three time figures, and the second pattern below looks for the bit rate. With fewer
  // than three, as for "N/A", the info stays untouched.
  int n =
      scanText(value, "%d:%d:%f, bitrate: %lf %s", {&hours, &minutes, &seconds, &bitrate, &unit});
  if (n < 3) return;
  // Summed in single precision, as the seconds were read.
  float total = static_cast<float>(hours) * 3600.0f + static_cast<float>(minutes) * 60.0f + seconds;
  info.setDuration(static_cast<double>(total));
  if (n >= 4) {
    // The fraction is dropped before scaling: 1205 kb/s is stored as 1205 * 1024 = 1233920.
    info.setBitRate(truncated(std::trunc(bitrate) * 1024));
    return;
  }
  double start = 0;
  n = scanText(value, "%d:%d:%f, start: %lf, bitrate: %lf %s",
               {&hours, &minutes, &seconds, &start, &bitrate, &unit});
  // The fifth figure is the bit rate here, since the start time takes the fourth place; the unit
  // may be absent.
  if (n >= 5) info.setBitRate(truncated(std::trunc(bitrate) * 1024));
}

// The key of a stream line: "Stream #0.N", then in newer releases a
// bracketed id ("[0x2]"), then an optional "(language)".
void readStreamKey(const std::string& key, int& number, std::string& language) {
  // Both results are reset first, so a key that does not fit leaves -1 and no language. "Stream
  // #0.1[0x2](eng)" gives 1 and "eng": the scan ends at "[0x2](eng)", and the id is then cut off.
  number = -1;
  language.clear();
  size_t end = 0;
  if (scanText(key, "Stream #0.%d", {&number}, &end) < 1) {
    number = -1;
    return;
  }
  std::string_view rest = std::string_view(key).substr(end);
  if (startsWith(rest, "[")) {
    size_t close = rest.find(']');
    // An unclosed bracket leaves nothing to search, hence no language.
    rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
  }
  scanText(rest, "(%[^)])", {&language});
  // "und" is the ISO 639-2 code for an undetermined language and is treated like a missing one.
  if (language == "und") language.clear();
}

// Figures in pattern order: width, height, pixel aspect pair, display aspect pair. Only the first
// `count` are valid: 2 means a bare size, 4 adds the pixel aspect, 6 adds both.
struct FrameSize {
  int numbers[6] = {0, 0, 0, 0, 0, 0};
  int count = 0;
};

FrameSize readFrameSize(const std::string& field, const char* pattern) {
  FrameSize s;
  int* v = s.numbers;
  s.count = scanText(field, pattern, {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]});
  return s;
}

// The two patterns differ only in the label. Reading "[SAR" with the PAR pattern stops after the
// size, with a count of 2, which is how callers notice that they need the other one.
constexpr const char* kParPattern = "%dx%d [PAR %d:%d DAR %d:%d]";
constexpr const char* kSarPattern = "%dx%d [SAR %d:%d DAR %d:%d]";

// A field after the pixel format: a frame size with aspect, a rate or a
// bit rate. Answers nothing; later fields overwrite earlier ones.
void readVideoField(VXVideoInfo& video, const std::string& field) {
  diagPrintf("Trying %s\n", field.c_str());
  for (const char* pattern : {kSarPattern, kParPattern}) {
    FrameSize s = readFrameSize(field, pattern);
    // A bare size counts 2 and is passed over here, so only a field that also carries an aspect
    // can change the width and height.
    if (s.count >= 4) {
      video.setPAR(ratio(s.numbers[2], s.numbers[3]));
      if (s.count == 6) video.setDAR(ratio(s.numbers[4], s.numbers[5]));
      video.setWidth(s.numbers[0]);
      video.setHeight(s.numbers[1]);
      return;
    }
  }
  if (startsWith(field, "[PAR") || startsWith(field, "[SAR")) return;
  double number = 0;
  std::string unit;
  if (scanText(field, "%lf %[^,]", {&number, &unit}) == 2) {
    // Both units set the same property, so in "23.98 fps, 24 tbr" the later 24 stays. Other units,
    // such as "tbn", are ignored.
    if (unit == "fps" || unit == "tbr") {
      video.setFPS(number);
    } else if (unit == "kb/s") {
      video.setBitRate(truncated(number * 1024));
    }
  }
}

// The colour description after the pixel format, "yuv420p10le(tv,
// bt2020nc/bt2020/smpte2084)": the range, then matrix, primaries and
// transfer, or one name for all three ("yuv420p(tv, bt709)").
void readColour(VXVideoInfo& video, const std::string& value, const std::string& pixelFormat) {
  // `pixelFormat` was cut at the first comma ("yuv420p10le(tv"), so it serves only to find the
  // place in the whole `value`, from which the text up to the closing parenthesis is taken.
  size_t format = value.find(pixelFormat);
  size_t open = pixelFormat.find('(');
  if (format == std::string::npos || open == std::string::npos) return;
  size_t start = format + open + 1;
  size_t close = value.find(')', start);
  if (close == std::string::npos) return;
  std::string inner = value.substr(start, close - start);
  size_t comma = inner.find(", ");
  // "yuv420p(tv)" names only a range, so there is no colour to store.
  if (comma == std::string::npos) return;
  // Keeps just the second item: "tv, bt709, progressive" gives "bt709". Without a third item the
  // length is huge, and substr cuts it to what is there.
  std::string colour = inner.substr(comma + 2, inner.find(", ", comma + 2) - comma - 2);
  std::string matrix, primaries, transfer;
  // The matrix is scanned only to get past it; "bt2020nc/bt2020/smpte2084" stores bt2020 and
  // smpte2084.
  if (scanText(colour, "%[^/]/%[^/]/%s", {&matrix, &primaries, &transfer}) == 3) {
    video.setPrimaries(primaries);
    video.setTransfer(transfer);
  } else if (colour.find('/') == std::string::npos && colour != "progressive" &&
             colour.find(" first") == std::string::npos) {
    // A single name stands for primaries and transfer alike. The conditions above keep out field
    // orders such as "progressive" or "top first", which can stand in the same place.
    video.setPrimaries(colour);
    video.setTransfer(colour);
  }
}

void readVideo(VXMediaInfo& info, VXVideoInfo& video, const std::string& value) {
  std::string f[7];
  // Takes up to seven comma-separated fields: codec, pixel format, then usually the size, followed
  // by rates in varying order. `n` tells how many entries of `f` may be used.
  int n = scanText(value, "Video: %[^,], %[^,], %[^,], %[^,], %[^,], %[^,], %[^,]",
                   {&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]});
  diagPrintf(">>codec: %s, pformat: %s, size: %s m[0]: %s , m[1]: %s , m[2]: %s , m[3]: %s\n",
             f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str(), f[5].c_str(),
             f[6].c_str());
  if (n >= 1) {
    if (VXMediaReader::checkDRMInFFMPEGVideoCodec(f[0])) info.setDRM(true);
    video.setCodec(VXMediaReader::formatFFMPEGVideoCodec(f[0]));
  }
  // Needs the whole value and must come before the fields are moved, as f[1] holds only the start
  // of the description.
  if (n >= 2) readColour(video, value, f[1]);
  // The colour description's commas cut the pixel format into several
  // fields: what follows it moves up to where a plain one leaves it.
  if (n >= 3 && f[1].find('(') != std::string::npos && f[1].find(')') == std::string::npos) {
    // Finds the field that closes the parenthesis. For "yuv420p(tv, bt709, progressive), 1280x720"
    // that is f[3], so `spare` is 1, the size moves from f[4] to f[2], and n drops by 2. Codec and
    // pixel format always remain.
    int end = 2;
    while (end < n - 1 && f[end].find(')') == std::string::npos) ++end;
    const int spare = std::min(end - 2, n - 3);
    for (int i = 2; i + spare + 1 < n; ++i) f[i] = f[i + spare + 1];
    if (spare >= 0) n -= spare + 1;
  }
  if (n >= 2) video.setCodecInfo(f[1]);
  if (n >= 3) {
    FrameSize s = readFrameSize(f[2], kParPattern);
    // The size may stand one field later when something else follows the pixel format.
    if (s.count < 2 && n >= 4) s = readFrameSize(f[3], kParPattern);
    if (s.count >= 2) {
      video.setWidth(s.numbers[0]);
      video.setHeight(s.numbers[1]);
    }
    if (s.count >= 4) video.setPAR(ratio(s.numbers[2], s.numbers[3]));
    if (s.count == 6) video.setDAR(ratio(s.numbers[4], s.numbers[5]));
    // No aspect was found under the PAR label, so f[2] is tried under the SAR label. The loop
    // below starts at f[3] and does the same for the later fields.
    if (s.count <= 2) {
      FrameSize sar = readFrameSize(f[2], kSarPattern);
      if (sar.count >= 4) video.setPAR(ratio(sar.numbers[2], sar.numbers[3]));
      if (sar.count == 6) video.setDAR(ratio(sar.numbers[4], sar.numbers[5]));
    }
  }
  for (int i = 3; i < n; ++i) readVideoField(video, f[i]);
  int width = video.getWidth();
  int height = video.getHeight();
  diagPrintf(">>width: %d, height: %d\n", width, height);
}

int channelsOf(const std::string& layout) {
  static const struct {
    const char* layout;
    int channels;
  } kLayouts[] = {{"stereo", 2}, {"mono", 1},      {"5.1", 6},         {"5.1(side)", 6},
                  {"4.0", 4},    {"quad", 4},      {"5.0", 5},         {"5.1+downmix", 8},
                  {"7.1", 8},    {"7.1(wide)", 8}, {"7.1+downmix", 10}};
  // Only exact names match, so "5.1" and "5.1(side)" need separate entries. Other layouts are read
  // as "6 channels", and 2 is assumed when that yields no number.
  for (const auto& entry : kLayouts) {
    if (layout == entry.layout) return entry.channels;
  }
  int channels = 0;
  return scanText(layout, "%d channels", {&channels}) == 1 ? channels : 2;
}

void readAudio(VXMediaInfo& info, VXAudioInfo& audio, const std::string& value) {
  std::string codec, layout;
  int sampleRate = 0, sampleSize = 0, kbps = 0;
  int n = scanText(value, "Audio: %[^,],%d Hz, %[^,], s%d, %d kb/s",
                   {&codec, &sampleRate, &layout, &sampleSize, &kbps});
  if (n >= 1) {
    if (VXMediaReader::checkDRMInFFMPEGAudioCodec(codec)) info.setDRM(true);
    audio.setCodec(VXMediaReader::formatFFMPEGAudioCodec(codec));
  }
  if (n >= 2) audio.setSampleRate(sampleRate);
  if (n >= 3) {
    diagPrintf("CHANNELS %s\n", layout.c_str());
    audio.setChannels(channelsOf(layout));
    audio.setChannelLayout(layout);
  }
  // 24-bit PCM is held in 32-bit samples: "s32 (24 bit), 1152 kb/s".
  int significant = 0;
  // The first scan stops at " (24 bit)" with four figures and no bit rate. This one reads both, so
  // "s32 (24 bit), 1152 kb/s" gives a sample size of 24 and 1152 kb/s. Five figures are enough,
  // because the bit rate may be missing.
  if (n == 4 && scanText(value, "Audio: %[^,],%d Hz, %[^,], s%d (%d bit), %d kb/s",
                         {&codec, &sampleRate, &layout, &sampleSize, &significant, &kbps}) >= 5) {
    sampleSize = significant;
  }
  if (n >= 4) audio.setSampleSize(sampleSize);
  // `kbps` is still 0 when no rate was read. It is widened before the multiplication, which would
  // overflow an int from 2097152 kb/s on.
  audio.setBitRate(static_cast<long long>(kbps) * 1024);
}

void readSubtitle(VXSubtitleInfo& subtitle, const std::string& value) {
  std::string codec;
  if (scanText(value, "Subtitle: %[^,]", {&codec}) == 1) {
    subtitle.setCodec(VXMediaReader::formatFFMPEGSubtitleCodec(codec));
  } else {
    subtitle.setCodec("unknown");
  }
}

// "rotation of -90.00 degrees": the angle is counter-clockwise, the
// "rotation" property clockwise in [0, 360).
bool readDisplayMatrix(const std::string& value, double& clockwise) {
  double angle = 0;
  // An infinite angle is refused because fmod would turn it into NaN.
  if (scanText(value, "rotation of %lf degrees", {&angle}) != 1 || !std::isfinite(angle)) {
    return false;
  }
  // fmod keeps the sign of its first argument: -90 becomes 90 at once, while 90 becomes -90 and
  // needs the full turn added to give 270.
  clockwise = std::fmod(-angle, 360.0);
  if (clockwise < 0) clockwise += 360.0;
  if (clockwise == 0) clockwise = 0;  // no "-0"
  return true;
}

}  // namespace

bool VXMediaReader::checkDRMInFFMPEGVideoCodec(const std::string& text) {
  // These are the codec tags of encrypted MP4 tracks. The search covers the whole codec field,
  // since the tag stands in parentheses after the name.
  return contains(text, "drmi") || contains(text, "drms");
}

bool VXMediaReader::checkDRMInFFMPEGAudioCodec(const std::string& text) {
  return contains(text, "drmi") || contains(text, "drms");
}

std::string VXMediaReader::formatFFMPEGVideoCodec(const std::string& text) {
  std::string name, profile, tag, hex;
  if (startsWith(text, "mpeg4")) {
    // Profile and tag are enough here: "mpeg4 (Simple Profile) (mp4v / 0x7634706D)" becomes "mpeg4
    // (mp4v)". Without a profile the pattern does not fit, and plain "mpeg4" is returned.
    if (scanText(text, "mpeg4 (%[^)]) (%s / %s)", {&profile, &tag, &hex}) >= 2) {
      return "mpeg4 (" + tag + ")";
    }
    return "mpeg4";
  }
  // Drops the profile and the number: "h264 (High) (avc1 / 0x31637661)" becomes "h264 (avc1)". The
  // next pattern handles codecs without a profile, and anything else is returned as it came.
  if (scanText(text, "%s (%[^)]) (%s / %s)", {&name, &profile, &tag, &hex}) == 4) {
    return name + " (" + tag + ")";
  }
  if (scanText(text, "%s (%s / %s)", {&name, &tag, &hex}) == 3) return name + " (" + tag + ")";
  return text;
}

std::string VXMediaReader::formatFFMPEGAudioCodec(const std::string& text) {
  std::string name, tag, hex;
  // Only a name directly followed by its tag is shortened; "aac (LC) (mp4a / 0x6134706D)" keeps
  // its full text.
  if (scanText(text, "%s (%s / %s)", {&name, &tag, &hex}) == 3) return name;
  return text;
}

std::string VXMediaReader::formatFFMPEGSubtitleCodec(const std::string& text) {
  std::string name, tag, hex;
  if (scanText(text, "%s (%s / %s)", {&name, &tag, &hex}) == 3) return name;
  // For a name with one plain word in parentheses, as "subrip (srt)".
  if (scanText(text, "%s (%s)", {&name, &tag}) == 2) return name;
  return text;
}

// Walks the report line by line with a little state: a "Metadata" line opens a block, the next
// "Duration" or "Stream" line closes it, and `current` says who receives the tags in between.
VXMediaInfoPtr VXMediaReader::parseResultFFMPEG(const std::string& text) {
  auto info = std::make_shared<VXMediaInfo>();
  bool metadataMode = false;
  // Null until the first stream is met; tags read before that belong to the file itself.
  VXInfo* current = nullptr;
  VXVideoInfo* lastVideo = nullptr;
  VXInfo ignored;

  forEachTrimmedLine(text, [&](std::string& line) {
    // Older releases number streams "#0.1", newer ones "#0:1".
    if (startsWith(line, "Stream #0:")) line[9] = '.';
    // The stream number's colon is a dot by now, so the first colon ends the key. Later ones, as
    // in "00:01:30.50", stay in the value.
    size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    std::string key = line.substr(0, colon);
    trim(key);
    std::string value = line.substr(colon + 1);
    trim(value);

    if (key == "Metadata") {
      metadataMode = true;
      return;
    }
    if (key == "Duration" || startsWith(key, "Stream")) {
      metadataMode = false;
      if (key == "Duration") {
        readDuration(*info, value);
      } else if (startsWith(key, "Stream #0.")) {
        int number;
        std::string language;
        readStreamKey(key, number, language);
        if (startsWith(value, "Video") && contains(value, "(attached pic)")) {
          // Cover art: the file has a picture, not a video stream. Its
          // metadata (a "comment" of "Cover (front)") is not the file's.
          info->setCover(true);
          if (startsWith(value, "Video: mjpeg")) info->setCoverMime("image/jpeg");
          if (startsWith(value, "Video: png")) info->setCoverMime("image/png");
          // The picture's tags go to a throwaway object, and without a `lastVideo` its rotation
          // cannot turn a real video stream.
          current = &ignored;
          lastVideo = nullptr;
        } else if (startsWith(value, "Video")) {
          VXVideoInfo* video = info->add_video();
          video->setStreamNumber(number);
          video->setLanguage(language);
          current = lastVideo = video;
          readVideo(*info, *video, value);
        } else if (startsWith(value, "Audio")) {
          VXAudioInfo* audio = info->add_audio();
          audio->setStreamNumber(number);
          audio->setLanguage(language);
          current = audio;
          readAudio(*info, *audio, value);
        } else if (startsWith(value, "Subtitle")) {
          VXSubtitleInfo* subtitle = info->add_subtitle();
          subtitle->setStreamNumber(number);
          subtitle->setLanguage(language);
          current = subtitle;
          readSubtitle(*subtitle, value);
        }
      }
    }
    // Newer releases give the rotation only as side data of the stream,
    // inside or outside a metadata block.
    double clockwise = 0;
    // Stands before the metadata check because the line counts in either mode. It overrides a
    // "rotate" tag read earlier for the same stream.
    if (key == "displaymatrix" && lastVideo && readDisplayMatrix(value, clockwise)) {
      lastVideo->setRotation(clockwise);
    }
    if (!metadataMode) return;

    std::string name = parseMetaName(key);
    if (name == "encryption") info->setDRM(true);
    if (name == "rotate" && lastVideo) lastVideo->setRotation(toDouble(value));
    VXInfo* receiver = current ? current : &info->meta;
    // The first value of a name wins, so a title in a later block cannot replace the one the file
    // gave first.
    if (!receiver->hasProperty(name)) receiver->setProperty(name, value);
  });
  return info;
}

}  // namespace vexa
