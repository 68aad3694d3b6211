/*
 * Turns ffprobe's text output into a VideoIndex. readVideoIndex runs the tool and hands its
 * standard output to parseVideoIndex, which gathers the packets in the order printed, then sorts
 * and checks them. A source that cannot be split comes back as an index with usable false and the
 * reason in why. The two length methods work from the sorted stamps and the stream's time base.
 */
#include "hosts/chunks/video_index.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

#include "hosts/chunks/tool_run.h"

namespace vexa::hosts {
namespace {

// "packet|pts=0|flags=K_" as field name -> value.
std::map<std::string, std::string> fieldsOf(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::stringstream in(line);
  std::string field;
  std::getline(in, field, '|');
  fields["section"] = field;
  while (std::getline(in, field, '|')) {
    size_t equals = field.find('=');
    if (equals != std::string::npos) fields[field.substr(0, equals)] = field.substr(equals + 1);
  }
  return fields;
}

// Succeeds only when the number runs to the very end of the text, so an absent field (empty) fails
// and so does "N/A".
bool parseInteger(const std::string& text, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0';
}

VideoIndex unusable(std::string why) {
  VideoIndex index;
  index.why = std::move(why);
  return index;
}

}  // namespace

double VideoIndex::frameSeconds() const {
  if (pts.size() < 2) return 0.0;
  // The median step, so that a few long gaps do not distort it: stamps 0, 40, 80, 200 give steps
  // 40, 40, 120 and the middle one is 40, or 0.04 s at a time base of 1/1000.
  std::vector<long long> steps;
  for (size_t i = 1; i < pts.size(); ++i) steps.push_back(pts[i] - pts[i - 1]);
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  return seconds(steps[steps.size() / 2]);
}

double VideoIndex::durationSeconds() const {
  if (pts.empty()) return 0.0;
  // The last stamp marks where its frame starts, so one usual step is added for its length: stamps
  // 0 to 200 at 1/1000 with steps of 40 give 0.24 s.
  return seconds(pts.back() - pts.front()) + frameSeconds();
}

VideoIndex parseVideoIndex(const std::string& ffprobeOutput) {
  VideoIndex index;
  std::vector<std::pair<long long, bool>> packets;  // pts, keyframe
  bool sawStream = false;
  std::stringstream in(ffprobeOutput);
  for (std::string line; std::getline(in, line);) {
    std::map<std::string, std::string> f = fieldsOf(line);
    if (f["section"] == "packet") {
      long long pts = 0;
      if (!parseInteger(f["pts"], pts)) {
        return unusable("the video has no time stamps to split on (a raw stream)");
      }
      packets.emplace_back(pts, f["flags"].find('K') != std::string::npos);
    } else if (f["section"] == "stream") {
      sawStream = true;
      const std::string& base = f["time_base"];
      size_t slash = base.find('/');
      if (slash == std::string::npos || !parseInteger(base.substr(0, slash), index.timeBaseNum) ||
          !parseInteger(base.substr(slash + 1), index.timeBaseDen) || index.timeBaseNum <= 0 ||
          index.timeBaseDen <= 0) {
        return unusable("the video stream has no time base");
      }
    } else if (f["section"] == "format") {
      // A start time that is absent or not a number reads as 0.
      index.fileStart = std::atof(f["start_time"].c_str());
    }
  }
  if (!sawStream || packets.empty()) return unusable("the source has no video frames to split");
  // Packets arrive in decoding order, which differs from display order when frames refer to later
  // ones. Sorting pairs keeps each keyframe flag with its stamp and puts equal stamps side by
  // side, which the check in the loop relies on.
  std::sort(packets.begin(), packets.end());
  for (size_t i = 0; i < packets.size(); ++i) {
    if (i > 0 && packets[i].first == packets[i - 1].first) {
      return unusable("two video frames share one time stamp");
    }
    index.pts.push_back(packets[i].first);
    if (packets[i].second) index.keyframes.push_back(i);
  }
  // Decoding starts at a keyframe: a stream that does not begin with one
  // cannot be cut at its first frame either.
  if (index.keyframes.empty() || index.keyframes.front() != 0) {
    return unusable("the video does not begin with a keyframe");
  }
  index.usable = true;
  return index;
}

VideoIndex readVideoIndex(const std::string& source, const std::vector<int>& passed) {
  ToolRun probe;
  probe.argv = {"ffprobe",
                "-v",
                "error",
                "-select_streams",
                "v:0",
                "-show_entries",
                "stream=time_base:packet=pts,flags:format=start_time",
                "-of",
                "compact",
                source};
  probe.passedDescriptors = passed;
  ToolResult run = runTool(probe);
  // This also covers a program that could not be started, which runTool reports as status 127.
  if (run.status != 0) return unusable(toolFailure("ffprobe", run));
  return parseVideoIndex(run.output);
}

}  // namespace vexa::hosts
