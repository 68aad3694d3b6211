// The ffmpeg command line of a still image or a contact sheet of one media
// file, or the reason none can be made. Pure: nothing is run here.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/info.h"

namespace vexa {

// What a host asks of a thumbnail, read from its parameter map.
struct ThumbnailRequest {
  std::optional<double> time;  // seconds; none: chosen from the file
  int width = 0, height = 0;   // 0: follows the other side, or the source
  int columns = 0, rows = 0;   // a contact sheet when both are set
  // Further ffmpeg output options, each as "-name" and its value.
  std::vector<std::pair<std::string, std::string>> options;
};

// The keys the engine reads itself; every other key is an ffmpeg option.
inline constexpr const char* kThumbnailTimeKey = "time";      // as ffmpeg reads -ss
inline constexpr const char* kThumbnailWidthKey = "width";    // pixels
inline constexpr const char* kThumbnailHeightKey = "height";  // pixels
inline constexpr const char* kThumbnailSheetKey = "sheet";    // COLSxROWS

// Largest contact sheet side, in frames: each frame is one more open of
// the file in the same ffmpeg run.
inline constexpr int kMaxSheetSide = 8;

// The font the contact sheet writes its times in.
inline constexpr const char* kSheetFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Seconds from a time in ffmpeg's forms ("90", "1.5", "1:30", "00:01:30.5",
// "1500ms"); none when the text is not one.
std::optional<double> parseSeekTime(const std::string& text);

// A request from a parameter map; on a value it cannot take, none and
// `why` says what is accepted.
std::optional<ThumbnailRequest> readThumbnailRequest(
    const std::map<std::string, std::string>& params, std::string* why);

struct ThumbnailPlan {
  std::vector<std::string> args;  // ffmpeg's, the image last; empty when refused
  std::string refusal;            // why no image can be made
  std::string notice;             // what was made instead of what was asked
};

// The seek time the engine picks for a file when the host gives none.
double chosenSeekTime(long long bitRate, double duration);

// The ffmpeg run that makes `out` from `media` as `request` asks: a seek
// before the input to an exact frame of the first real video stream; the
// cover picture for a file whose only picture it is, or when the time is
// past the end; a refusal naming the reason otherwise.
ThumbnailPlan planThumbnail(VXMediaInfo& media, const ThumbnailRequest& request,
                            const std::string& out);

}  // namespace vexa
