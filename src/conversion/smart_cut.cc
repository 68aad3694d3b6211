// The smart cut of a copied video: only the frames from the cut to the next
// keyframe are encoded again (and, when the clip ends inside a group of
// pictures, those from its last keyframe to the end), with the codec's
// profile and level, so that the joined stream stays valid; everything
// between is copied. The pieces are joined by ffmpeg's concat demuxer and
// muxed with the rest of the plan.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "base/diagnostics.h"
#include "conversion/conversion.h"
#include "conversion/driver_steps.h"
#include "task/tool_argument.h"

namespace vexa {
namespace {

// Times are compared to the millisecond the host gives them in.
constexpr double kSameTime = 0.0005;
// How far past the start a keyframe is looked for when the clip runs to
// the end of the file.
constexpr double kKeyframeSearch = 30.0;
// How far past the clip's end the frames are read.
constexpr double kPastTheEnd = 1.0;

std::string timeText(double seconds) { return formatString("%.3f", seconds); }
// A time for the tools, finer than frames are apart.
std::string toolTime(double seconds) { return formatString("%.6f", seconds); }

// A path as the concat demuxer's list quotes it.
std::string quoted(const std::string& path) {
  std::string text = "'";
  for (char c : path) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

// "high" and "4.1" of "High@L4.1"; false when the text is no profile the
// encoder can be held to.
bool profileAndLevel(const std::string& text, std::string& profile, std::string& level) {
  size_t at = text.find("@L");
  if (at == std::string::npos) return false;
  std::string name = text.substr(0, at);
  level = text.substr(at + 2);
  size_t end = level.find('@');
  if (end != std::string::npos) level.resize(end);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "constrained baseline") name = "baseline";
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  profile = name;
  return !profile.empty() && !level.empty() &&
         level.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

std::string VXConversion::smartCutProblem(VXVideoInfo& video) {
  VXCodecPtr codec = pDefinition->match_codec(video.getStringValue("codec"));
  std::string name = codec ? codec->name : video.getStringValue("codec");
  VXAttributePtr pieces = codec ? codec->getAttribute("smart-cut") : nullptr;
  if (!pieces) return name + " cannot be joined safely after a re-encoded start";
  std::string profile, level;
  if (!profileAndLevel(video.getCodecProfile(), profile, level)) {
    return "its " + name + " profile and level are not known, which a joined stream must keep";
  }
  if (video.hasProperty("chroma") && video.getChroma() != "4:2:0") {
    return "its " + video.getChroma() + " picture cannot be joined to a re-encoded start";
  }
  const VXCutPoints& points = cutPoints(video);
  if (!points.read) return "its keyframes cannot be read";
  if (points.openGop) {
    return "its groups of pictures are open (frames after a keyframe refer to the group before), "
           "which a copy from a keyframe would break";
  }
  if (points.after < 0 && convertStart <= 0) {
    return "the clip ends inside its first group of pictures, so none of it can be copied";
  }
  if (points.after < 0) return "no keyframe follows the cut inside the clip to copy from";
  return "";
}

double VXConversion::clipEnd() const {
  if (convertLimit <= 0) return -1;
  double end = std::max(0.0, convertStart) + convertLimit;
  // A limit past the end of the file cuts nothing there.
  return duration > 0 && end + kSameTime >= duration ? -1 : end;
}

const VXCutPoints& VXConversion::cutPoints(VXVideoInfo& video) {
  const double end = clipEnd();
  std::string file, toolFile;
  int index = 0;
  for (const VXMediaInfoPtr& source : sources) {
    for (size_t i = 0; i < source->videoStreams.size(); ++i) {
      if (source->videoStreams[i].get() == &video) {
        index = static_cast<int>(i);
        file = source->getFullPath();
        toolFile = source->toolPath();
      }
    }
  }
  std::string key = file + formatString(":%d", index);
  if (cut.path == key && cut.start == convertStart && cut.end == end) return cut;
  cut = VXCutPoints{};
  cut.path = key;
  cut.source = toolFile;
  cut.start = convertStart;
  cut.end = end;
  // ffprobe's intervals are in the file's own times, which begin at its
  // start time; ffmpeg's -ss counts from that start.
  VXRunTaskPtr task = makeTask("ffprobe", 0);
  std::string start = task->runFull({"-v", "error", "-show_entries", "format=start_time", "-of",
                                     "csv=p=0", toolPathArgument(cut.source)});
  if (task->lastStatus() != 0) return cut;
  cut.offset = std::max(0.0, std::atof(start.c_str()));
  // Past the end too: whether the clip's last group of pictures ends with it
  // shows in the frames that follow.
  std::string interval =
      timeText(convertStart + cut.offset) + "%" +
      (end > 0 ? timeText(end + kPastTheEnd + cut.offset) : "+" + timeText(kKeyframeSearch));
  std::string report = task->runFull(
      {"-v", "error", "-select_streams", formatString("v:%d", index), "-read_intervals", interval,
       "-show_entries", "packet=pts_time,flags", "-of", "csv=p=0", toolPathArgument(cut.source)});
  if (task->lastStatus() != 0) return cut;
  std::vector<std::pair<double, bool>> packets;  // time from the start, keyframe
  std::vector<std::string> lines;
  boost::split(lines, report, boost::is_any_of("\n"));
  double keyframe = -1;  // the last keyframe in decoding order
  for (const std::string& line : lines) {
    char* after = nullptr;
    double time = std::strtod(line.c_str(), &after);
    if (after == line.c_str() || *after != ',') continue;
    bool key = after[1] == 'K';
    time -= cut.offset;
    if (key) keyframe = time;
    if (!key && keyframe >= 0 && time + kSameTime < keyframe) cut.openGop = true;
    packets.emplace_back(time, key);
  }
  if (packets.empty()) return cut;
  cut.read = true;
  std::sort(packets.begin(), packets.end());
  const double stop = end > 0 ? end : packets.back().first + 1;
  double last = -1;  // the last keyframe inside the clip
  for (const auto& [time, key] : packets) {
    bool inside = time + kSameTime >= convertStart && time + kSameTime < stop;
    if (time + kSameTime >= convertStart && (cut.firstFrame < 0 || time < cut.firstFrame)) {
      cut.firstFrame = time;
    }
    if (!key) continue;
    if (time <= convertStart + kSameTime) cut.before = time;
    if (inside && cut.after < 0) cut.after = time;
    if (inside) last = time;
  }
  if (end > 0) {
    // The last group ends with the clip when no frame lies between the end
    // and the keyframe after it (or the end of the stream).
    bool whole = true;
    for (const auto& [time, key] : packets) {
      if (time + kSameTime < stop) continue;
      whole = key;
      break;
    }
    if (!whole) cut.tail = last;
    if (!whole && cut.after >= 0 && last <= cut.after + kSameTime) {
      // One keyframe in the clip, and the end inside its group: nothing lies
      // between two of them to copy.
      cut.after = -1;
    }
  }
  if (cut.after >= 0) {
    double copiedEnd = cut.tail >= 0 ? cut.tail : stop;
    for (const auto& [time, key] : packets) {
      if (time + kSameTime >= cut.after && time + kSameTime < copiedEnd) ++cut.copiedFrames;
    }
  }
  return cut;
}

std::string VXConversion::cutDescription(VXVideoInfo& video) {
  const VXCutPoints& points = cutPoints(video);
  if (bKeyframeCut) {
    if (points.before < 0) return "keyframe cut: the keyframe before the start is not known";
    if (points.before + kSameTime >= convertStart) {
      return "keyframe cut: starts at " + timeText(convertStart) + " s, a keyframe";
    }
    return "keyframe cut: starts at the keyframe at " + timeText(points.before) + " s, " +
           timeText(convertStart - points.before) + " s before the " + timeText(convertStart) +
           " s asked";
  }
  std::string text = "smart cut: ";
  if (points.after > points.firstFrame + kSameTime) {
    text += "re-encoded from " + timeText(convertStart) + " s to the keyframe at " +
            timeText(points.after) + " s, copied from there";
  } else {
    text += "copied from the keyframe at " + timeText(points.after) + " s";
  }
  if (points.tail >= 0) {
    text += ", re-encoded again from the keyframe at " + timeText(points.tail) + " s to the end";
  }
  return text;
}

std::vector<VXCutPiece> smartCutPieces(
    VXConversion& job, const std::function<std::string(const std::string&)>& place) {
  const VXCutPoints& points = job.cut;
  VXVideoInfo& video = *job.sources[job.smartCutFile]->videoStreams[job.smartCutIndex];
  VXCodecPtr codec = job.pDefinition->match_codec(video.getStringValue("codec"));
  std::string profile, level;
  profileAndLevel(video.getCodecProfile(), profile, level);
  std::string encoder = codec->getAttribute("vcodec")->stringValue();
  // The frames keep the source's own times, not ones rounded to the rate.
  std::vector<std::string> encode = {"-c:v", encoder,     "-enc_time_base:v",
                                     "-1",   "-fps_mode", "passthrough"};
  std::vector<std::string> tokens;
  boost::split(tokens, codec->getAttribute("smart-cut")->stringValue(), boost::is_any_of(" "),
               boost::token_compress_on);
  bool deep = video.hasProperty("bitdepth") && video.getBitDepth() > 8;
  for (std::string token : tokens) {
    if (token.empty()) continue;
    if (token == "$profile") token = profile;
    if (token == "$level") token = level;
    if (token == "$pixfmt") token = deep ? "yuv420p10le" : "yuv420p";
    encode.push_back(token);
  }
  const std::string source = toolPathArgument(points.source);
  const std::string map = formatString("0:v:%d", job.smartCutIndex);
  // Each piece keeps the source's own times (-copyts), so that the pieces
  // follow one another; the concat demuxer is told each one's length.
  auto piece = [&](const std::string& name, double from, const std::vector<std::string>& what) {
    std::vector<std::string> args = {"-copyts"};
    if (from > 0) args.insert(args.end(), {"-ss", toolTime(from)});
    args.insert(args.end(), {"-i", source, "-y", "-map", map, "-an", "-sn", "-dn"});
    args.insert(args.end(), what.begin(), what.end());
    args.push_back("-f");
    args.push_back("mpegts");
    args.push_back(toolPathArgument(place(name)));
    return args;
  };
  std::vector<VXCutPiece> pieces;
  if (points.after > points.firstFrame + kSameTime) {
    // Under -copyts the output's times are the source's own: -to counts
    // from the source's zero, -ss from its start.
    std::vector<std::string> head = {"-to", toolTime(points.after + points.offset - kSameTime)};
    head.insert(head.end(), encode.begin(), encode.end());
    pieces.push_back({"VexaHead.ts", piece("VexaHead.ts", job.convertStart, head),
                      points.after - points.firstFrame});
  }
  // A seek may land on any keyframe before its time (Matroska's cues point
  // at clusters): the packets before the keyframe are dropped instead.
  std::vector<std::string> middle = {"-c:v", "copy", "-copypriorss", "0"};
  if (points.end > 0) {
    middle.push_back("-frames:v");
    middle.push_back(formatString("%d", points.copiedFrames));
  }
  pieces.push_back({"VexaMiddle.ts", piece("VexaMiddle.ts", points.after - kSameTime, middle),
                    points.tail >= 0 ? points.tail - points.after : -1});
  if (points.tail >= 0) {
    std::vector<std::string> tail = {"-to", toolTime(points.end + points.offset)};
    tail.insert(tail.end(), encode.begin(), encode.end());
    // Just before the keyframe, so that a seek that decodes up to it keeps it.
    pieces.push_back({"VexaTail.ts", piece("VexaTail.ts", points.tail - kSameTime, tail), -1});
  }
  return pieces;
}

std::string smartCutList(const std::vector<VXCutPiece>& pieces,
                         const std::function<std::string(const std::string&)>& place) {
  std::string list = "ffconcat version 1.0\n";
  for (const VXCutPiece& p : pieces) {
    list += "file " + quoted(place(p.name)) + "\n";
    if (p.length > 0) list += "duration " + formatString("%.6f", p.length) + "\n";
  }
  return list;
}

int convertSmartCut(VXConversion& job, const std::string& outputPath, const WorkingFolder& folder) {
  auto place = [&](const std::string& name) { return folder.file(name); };
  std::vector<VXCutPiece> pieces = smartCutPieces(job, place);
  job.bVideoPasses = true;
  job.firstPassWeight = 0.0;
  job.nPass = 0;
  for (const VXCutPiece& p : pieces) {
    int status = runTool(job, "ffmpeg", p.args);
    if (job.abortRequested()) return status;
    failOnStatus(job, "ffmpeg", status);
    if (!job.errorMessage.empty()) {
      job.errorMessage = "Unable to cut the video: " + job.errorMessage;
      return status;
    }
  }
  job.smartCutList = folder.file(kPieceListName);
  std::ofstream(job.smartCutList) << smartCutList(pieces, place);
  job.progress = 0.0;
  job.nPass = 1;
  std::vector<std::string> args;
  bool built = job.construct_ffmpeg_args(args, outputPath);
  if (!built) {
    job.smartCutList.clear();
    return 0;
  }
  int status = runTool(job, "ffmpeg", args);
  job.smartCutList.clear();
  failOnStatus(job, "ffmpeg", status);
  return status;
}

}  // namespace vexa
