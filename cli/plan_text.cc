#include "cli/plan_text.h"

#include <cmath>
#include <cstdio>

#include "cli/codec_names.h"

namespace vexa::cli {
namespace {

// "25", "29.97", "23.976": as many places as the rate needs, at most three.
std::string numberText(double value, int places) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  std::string out = text;
  if (out.find('.') != std::string::npos) {
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

// ", 1280x720, 25 fps, quality CRF 19, deinterlace" for video; ", stereo,
// 160 kbit/s" for audio; "" when nothing is known.
std::string details(const PlannedOutput& o) {
  std::string text;
  auto add = [&](const std::string& part) {
    if (!part.empty()) text += ", " + part;
  };
  if (o.kind == "video") {
    add(o.size);
    if (o.fps > 0) add(numberText(o.fps, 3) + " fps");
  }
  if (o.channels > 0) add(channelsText(o.channels));
  if (o.action == "convert") {
    if (!o.quality.empty()) add("quality " + o.quality);
    if (o.bitRate > 0) add(bitRateText(o.bitRate));
    // The reason may already say it ("..., deinterlaced").
    for (const std::string& filter : o.filters) {
      if (o.reason.find(filter) == std::string::npos) add(filter);
    }
  }
  return text;
}

}  // namespace

std::string bitRateText(int64_t bits) {
  if (bits >= 1000000) return numberText(static_cast<double>(bits) / 1e6, 1) + " Mbit/s";
  if (bits >= 1000) return numberText(static_cast<double>(bits) / 1e3, 1) + " kbit/s";
  return std::to_string(bits) + " bit/s";
}

std::string outputLine(const PlannedOutput& o) {
  // A file holds one cover, which has no stream code of its own.
  std::string head = o.kind == "cover" ? std::string("cover: ")
                                       : o.kind + " " + std::to_string(o.file) + ":" +
                                             std::to_string(o.index) + ": ";
  if (o.action == "drop") return head + "drop: " + o.reason;
  if (o.action == "copy") {
    // A copy's reason says how it is copied ("keyframe cut: starts at ...").
    return head + (o.codec.empty() ? "copy" : "copy " + o.codec) + details(o) +
           (o.reason.empty() ? "" : ": " + o.reason);
  }
  return head + "convert to " + o.codec + details(o) + ": " + o.reason;
}

std::string indented(const std::string& text, const std::string& by) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size() - 1;
    out += by + text.substr(start, end + 1 - start);
    start = end + 1;
  }
  return out;
}

std::string planText(const MatchPlan& plan, const std::string& outputPath) {
  std::string text = "output: " + outputPath + "\n";
  for (const PlannedOutput& o : plan.outputs) text += outputLine(o) + "\n";
  for (const std::string& note : plan.notes) text += "note: " + note + "\n";
  return text;
}

}  // namespace vexa::cli
