#include "conversion/thumbnail_plan.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "base/diagnostics.h"

namespace vexa {
namespace {

constexpr int kMaxImageSide = 16384;
constexpr int kSheetFrameWidth = 320;  // a sheet's frames, unless asked otherwise

// Digits, then an optional fraction: "12", "12.5", ".5"; none otherwise.
std::optional<double> parseDecimal(const std::string& text) {
  size_t dot = text.find('.');
  std::string whole = text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  auto digits = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
  };
  if (whole.size() + fraction.size() == 0 || whole.size() > 9 || !digits(whole) ||
      !digits(fraction)) {
    return std::nullopt;
  }
  return std::stod("0" + whole + "." + fraction + "0");
}

// A whole number from `low` to `high`; none otherwise.
std::optional<int> parseCount(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 6 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  int value = std::stoi(text);
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Seconds as ffmpeg's -ss takes them, to the millisecond, no trailing zeros.
std::string secondsText(double seconds) {
  std::string text = formatString("%.3f", seconds);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

// A time as a person reads it: 1:02:03, 2:03, or 0:02.5 with `tenths`.
std::string clockText(double seconds, bool tenths) {
  long long whole = static_cast<long long>(seconds);
  std::string text =
      whole >= 3600 ? formatString("%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60)
                    : formatString("%lld:%02lld", whole / 60, whole % 60);
  if (tenths)
    text += formatString(".%d", static_cast<int>(std::lround((seconds - whole) * 10)) % 10);
  return text;
}

// The filters that give the image its size, "" for the source's own: the
// picture is first made square-pixelled so a width alone keeps its shape.
std::string sizeFilter(int width, int height) {
  if (width == 0 && height == 0) return "";
  return formatString("scale=iw*sar:ih,setsar=1,scale=%d:%d", width ? width : -1,
                      height ? height : -1);
}

std::string joinFilters(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty()) return first + second;
  return first + "," + second;
}

bool isVideoFilterOption(const std::string& name) { return name == "-vf" || name == "-filter:v"; }

// The host's video filter, taken out of `options`; "" when none.
std::string takeVideoFilter(std::vector<std::pair<std::string, std::string>>& options) {
  std::string filter;
  for (auto it = options.begin(); it != options.end();) {
    if (isVideoFilterOption(it->first)) {
      filter = joinFilters(filter, it->second);
      it = options.erase(it);
    } else {
      ++it;
    }
  }
  return filter;
}

void appendOptions(std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& options) {
  for (const auto& [name, value] : options) args.insert(args.end(), {name, value});
}

// Evenly spaced frames of the first real video stream, each with its time,
// tiled COLSxROWS: each frame is its own input seeked before it is opened,
// so the run decodes a few frames per tile, not the whole file.
ThumbnailPlan planSheet(VXMediaInfo& media, const ThumbnailRequest& request, double end,
                        const std::string& out) {
  ThumbnailPlan plan;
  if (::access(kSheetFont, R_OK) != 0) {
    plan.refusal = std::string("a contact sheet writes its times in ") + kSheetFont +
                   ", which is missing: install the package fonts-dejavu-core";
    return plan;
  }
  std::vector<std::pair<std::string, std::string>> options = request.options;
  std::string hostFilter = takeVideoFilter(options);
  std::string size = sizeFilter(request.width || request.height ? request.width : kSheetFrameWidth,
                                request.height);
  int frames = request.columns * request.rows;
  double step = end / frames;
  plan.args = {"-y"};
  std::string graph, tiles;
  for (int k = 0; k < frames; ++k) {
    // Taken at the time its label shows, so the two agree.
    bool tenths = step < 10;
    double at = step * (k + 0.5);
    at = tenths ? std::round(at * 10) / 10 : std::round(at);
    plan.args.insert(plan.args.end(), {"-ss", secondsText(at), "-i", media.toolPath()});
    std::string label = clockText(at, tenths);
    // Inside quotes only the colon needs its escape.
    std::string text;
    for (char c : label) text += c == ':' ? std::string("\\:") : std::string(1, c);
    std::string caption = std::string("drawtext=fontfile=") + kSheetFont + ":text='" + text +
                          "':fontsize=h/9:fontcolor=white:box=1:boxcolor=black@0.6"
                          ":boxborderw=3:x=4:y=h-th-6";
    graph += formatString("[%d:V:0]trim=end_frame=1,setpts=PTS-STARTPTS,", k) +
             joinFilters(joinFilters(hostFilter, size), caption) + formatString("[f%d];", k);
    tiles += formatString("[f%d]", k);
  }
  graph += tiles + formatString("concat=n=%d:v=1:a=0,tile=%dx%d:padding=4:margin=4[sheet]", frames,
                                request.columns, request.rows);
  plan.args.insert(plan.args.end(),
                   {"-filter_complex", graph, "-map", "[sheet]", "-frames:v", "1"});
  appendOptions(plan.args, options);
  plan.args.push_back(out);
  return plan;
}

}  // namespace

std::optional<double> parseSeekTime(const std::string& text) {
  if (text.find(':') != std::string::npos) {
    // [HH:]MM:SS[.m...]
    std::vector<std::string> parts;
    size_t begin = 0;
    for (size_t colon; (colon = text.find(':', begin)) != std::string::npos; begin = colon + 1) {
      parts.push_back(text.substr(begin, colon - begin));
    }
    parts.push_back(text.substr(begin));
    if (parts.size() > 3) return std::nullopt;
    double seconds = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
      bool last = i + 1 == parts.size();
      std::optional<double> part = parseDecimal(parts[i]);
      if (!last && parts[i].find('.') != std::string::npos) return std::nullopt;
      if (!part || (i > 0 && *part >= 60)) return std::nullopt;
      seconds = seconds * 60 + *part;
    }
    return seconds;
  }
  for (auto [suffix, scale] : {std::pair{"ms", 1e-3}, {"us", 1e-6}, {"s", 1.0}}) {
    std::string unit(suffix);
    if (text.size() > unit.size() &&
        text.compare(text.size() - unit.size(), unit.size(), unit) == 0) {
      std::optional<double> value = parseDecimal(text.substr(0, text.size() - unit.size()));
      if (!value) return std::nullopt;
      return *value * scale;
    }
  }
  return parseDecimal(text);
}

std::optional<ThumbnailRequest> readThumbnailRequest(
    const std::map<std::string, std::string>& params, std::string* why) {
  ThumbnailRequest request;
  auto refuse = [why](const std::string& reason) -> std::optional<ThumbnailRequest> {
    if (why) *why = reason;
    return std::nullopt;
  };
  for (const auto& [key, value] : params) {
    if (key == kThumbnailTimeKey) {
      if (value.empty()) continue;  // the engine chooses
      request.time = parseSeekTime(value);
      if (!request.time) {
        return refuse("the time '" + value +
                      "' is not one ffmpeg reads: give seconds (12.5) or [HH:]MM:SS[.mmm]");
      }
    } else if (key == kThumbnailWidthKey || key == kThumbnailHeightKey) {
      std::optional<int> pixels = parseCount(value, 1, kMaxImageSide);
      if (!pixels) {
        return refuse(key + " must be a whole number of pixels from 1 to " +
                      std::to_string(kMaxImageSide) + ", not '" + value + "'");
      }
      (key == kThumbnailWidthKey ? request.width : request.height) = *pixels;
    } else if (key == kThumbnailSheetKey) {
      size_t x = value.find('x');
      std::optional<int> columns, rows;
      if (x != std::string::npos) {
        columns = parseCount(value.substr(0, x), 1, kMaxSheetSide);
        rows = parseCount(value.substr(x + 1), 1, kMaxSheetSide);
      }
      if (!columns || !rows) {
        return refuse(formatString("a contact sheet is COLSxROWS, each from 1 to %d, as 4x3; not '",
                                   kMaxSheetSide) +
                      value + "'");
      }
      request.columns = *columns;
      request.rows = *rows;
    } else {
      // An ffmpeg output option, typed with or without its dash.
      std::string name = key.empty() || key[0] != '-' ? key : key.substr(1);
      bool wellFormed = !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) &&
                        std::all_of(name.begin(), name.end(), [](unsigned char c) {
                          return std::isalnum(c) || c == '_' || c == ':';
                        });
      if (!wellFormed) {
        return refuse("'" + key + "' is not an ffmpeg option name: give it as NAME=VALUE, as " +
                      "s=320x180 or q:v=2");
      }
      // Options that would add an input or move the seek or the frame.
      static const std::set<std::string> kChosenHere = {
          "i", "ss", "sseof", "t", "to", "filter_complex", "lavfi", "map", "frames:v", "vframes"};
      // Options that take no value: the value would become a second output.
      static const std::set<std::string> kWithoutValue = {
          "y",           "n",           "an",
          "vn",          "sn",          "dn",
          "shortest",    "copyts",      "start_at_zero",
          "nostdin",     "stats",       "nostats",
          "hide_banner", "report",      "benchmark",
          "xerror",      "noautorotate"};
      if (kChosenHere.count(name)) {
        return refuse("the ffmpeg option -" + name +
                      " cannot be given to a thumbnail: it chooses its input, frame and output "
                      "itself (the seek is the key 'time')");
      }
      if (kWithoutValue.count(name)) {
        return refuse("the ffmpeg option -" + name + " takes no value, so it cannot be given as " +
                      "NAME=VALUE");
      }
      request.options.emplace_back("-" + name, value);
    }
  }
  if (request.columns && request.time) {
    return refuse("a contact sheet spreads its frames over the whole file: it takes no time");
  }
  bool sized = request.width || request.height;
  for (const auto& [name, value] : request.options) {
    if (sized && name == "-s") {
      return refuse("give the size once: as s=WxH or as a width and height, not both");
    }
  }
  return request;
}

double chosenSeekTime(long long bitRate, double duration) {
  double seek = 8;
  if (bitRate >= 700001) {
    diagWrite("===================================== secs = 1");
    seek = 1;
  } else if (bitRate >= 300001) {
    diagWrite("===================================== secs = 3");
    seek = 3;
  } else if (bitRate == 0 && duration <= 8.0) {
    seek = 1;
  }
  // A seek at or past the end makes no image at all: a clip shorter than
  // the chosen time is taken at its middle instead.
  if (duration > 0 && seek >= duration) return duration / 2;
  return seek;
}

ThumbnailPlan planThumbnail(VXMediaInfo& media, const ThumbnailRequest& request,
                            const std::string& out) {
  ThumbnailPlan plan;
  bool hasVideo = !media.videoStreams.empty();
  // The video may end before the file does; beyond it there is no frame.
  double end = media.getDuration();
  if (hasVideo && media.videoStreams[0]->getDuration() > 0) {
    end = end > 0 ? std::min(end, media.videoStreams[0]->getDuration())
                  : media.videoStreams[0]->getDuration();
  }
  std::vector<std::pair<std::string, std::string>> options = request.options;
  std::string filter =
      joinFilters(takeVideoFilter(options), sizeFilter(request.width, request.height));
  auto finish = [&](std::vector<std::string> args) {
    if (!filter.empty()) args.insert(args.end(), {"-vf", filter});
    appendOptions(args, options);
    args.push_back(out);
    plan.args = std::move(args);
    return plan;
  };

  if (!hasVideo) {
    if (!media.hasCover()) {
      plan.refusal = request.columns ? "the file has no video to make a contact sheet of"
                                     : "the file has no video and no cover picture to make an "
                                       "image of";
      return plan;
    }
    if (request.columns) {
      plan.refusal = "the file has no video to make a contact sheet of, only a cover picture";
      return plan;
    }
    // The picture is a stream of its own that a seek skips: no seek.
    plan.notice = "the file has no video: the image is its cover picture";
    return finish({"-y", "-i", media.toolPath(), "-map", "0:v:0", "-frames:v", "1"});
  }
  if (request.columns) {
    if (end <= 0) {
      plan.refusal =
          "the file's length is not known, and a contact sheet spreads its frames over it";
      return plan;
    }
    return planSheet(media, request, end, out);
  }
  double at =
      request.time ? *request.time : chosenSeekTime(media.getBitRate(), media.getDuration());
  if (request.time && end > 0 && at >= end) {
    plan.refusal = "the time " + secondsText(at) + " s is past the end of the video, which is " +
                   secondsText(end) + " s long: give a time below that";
    return plan;
  }
  // Seeking before the input jumps to the keyframe before the time and
  // decodes from there to the exact frame, instead of decoding the file
  // from its start. V: the first video stream that is not a cover.
  return finish(
      {"-y", "-ss", secondsText(at), "-i", media.toolPath(), "-map", "0:V:0", "-frames:v", "1"});
}

}  // namespace vexa
