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
// How far before the start the keyframe a read begins at may lie, for a
// read that reaches the end all the same.
constexpr double kSeekSlack = 10.0;
// The threads of a piece's decoder and encoder (unless the host names the
// encoder's).
constexpr int kDecoderThreads = 4;
constexpr int kEncoderThreads = 8;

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
  // The packets from the keyframe before the start on, and the file's start
  // time, which ffmpeg's -ss counts from: in one run, with times relative to
  // that start ("+"), where a relative end counts from the keyframe the read
  // begins at. Past the end too: whether the clip's last group of pictures
  // ends with it shows in the frames that follow.
  std::vector<std::pair<double, bool>> packets;  // time from the start, keyframe
  auto read = [&](const std::string& interval) {
    packets.clear();
    VXRunTaskPtr task = makeTask("ffprobe", 0);
    std::string report = task->runFull({"-v", "error", "-select_streams",
                                        formatString("v:%d", index), "-read_intervals", interval,
                                        "-show_entries", "format=start_time:packet=pts_time,flags",
                                        "-of", "csv=p=0", toolPathArgument(cut.source)});
    if (task->lastStatus() != 0) return false;
    std::vector<std::string> lines;
    boost::split(lines, report, boost::is_any_of("\n"));
    double keyframe = -1;  // the last keyframe in decoding order
    for (const std::string& line : lines) {
      char* after = nullptr;
      double time = std::strtod(line.c_str(), &after);
      if (after == line.c_str()) continue;
      if (*after == '\0') {
        cut.offset = std::max(0.0, time);  // the format's start time, after the packets
        continue;
      }
      if (*after != ',') continue;
      bool key = after[1] == 'K';
      if (key) keyframe = time;
      if (!key && keyframe >= 0 && time + kSameTime < keyframe) cut.openGop = true;
      packets.emplace_back(time, key);
    }
    for (auto& packet : packets) packet.first -= cut.offset;
    std::sort(packets.begin(), packets.end());
    return true;
  };
  double length = end > 0 ? end - convertStart + kPastTheEnd + kSeekSlack : kKeyframeSearch;
  if (!read("+" + timeText(convertStart) + "%+" + timeText(length))) return cut;
  if (end > 0 && (packets.empty() || packets.back().first + kSameTime < end)) {
    // The keyframe before the start lay further back: read again, now that
    // the start time is known, up to the end itself.
    if (!read(timeText(convertStart + cut.offset) + "%" +
              timeText(end + kPastTheEnd + cut.offset))) {
      return cut;
    }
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
      if (time + kSameTime < convertStart || time + kSameTime >= stop) continue;
      if (time + kSameTime < cut.after) {
        ++cut.headFrames;
      } else if (time + kSameTime < copiedEnd) {
        ++cut.copiedFrames;
      } else {
        ++cut.tailFrames;
      }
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
  // A piece is at most a group of pictures: threads past a few only add
  // start-up and frames in flight, which a short run never wins back.
  encode.insert(
      encode.end(),
      {"-threads", formatString("%d", job.nThreads >= 0 ? job.nThreads : kEncoderThreads)});
  const std::string source = toolPathArgument(points.source);
  const std::string map = formatString("0:v:%d", job.smartCutIndex);
  // Each piece keeps the source's own times (-copyts), so that the pieces
  // follow one another; the concat demuxer is told each one's length.
  auto piece = [&](const std::string& name, double from, const std::vector<std::string>& what,
                   bool encoded) {
    std::vector<std::string> args = {"-copyts"};
    if (encoded) args.insert(args.end(), {"-threads", formatString("%d", kDecoderThreads)});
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
    pieces.push_back({"VexaHead.ts", piece("VexaHead.ts", job.convertStart, head, true),
                      points.after - points.firstFrame, points.headFrames, true});
  }
  // A seek may land on any keyframe before its time (Matroska's cues point
  // at clusters): the packets before the keyframe are dropped instead.
  std::vector<std::string> middle = {"-c:v", "copy", "-copypriorss", "0"};
  int copied = points.copiedFrames;
  if (points.end > 0) {
    middle.push_back("-frames:v");
    middle.push_back(formatString("%d", copied));
  } else {
    // To the end of the file, whose frames were not all read.
    copied = static_cast<int>(
        std::lround(std::max(0.0, job.duration - points.after) * std::max(0.0, video.getFPS())));
  }
  pieces.push_back({"VexaMiddle.ts",
                    piece("VexaMiddle.ts", points.after - kSameTime, middle, false),
                    points.tail >= 0 ? points.tail - points.after : -1, copied, false});
  if (points.tail >= 0) {
    std::vector<std::string> tail = {"-to", toolTime(points.end + points.offset)};
    tail.insert(tail.end(), encode.begin(), encode.end());
    // Just before the keyframe, so that a seek that decodes up to it keeps it.
    pieces.push_back({"VexaTail.ts", piece("VexaTail.ts", points.tail - kSameTime, tail, true), -1,
                      points.tailFrames, true});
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

namespace {

// What a piece written beside the one the bar follows printed, and the
// job's stop for it: it runs on a thread of its own.
class PieceCallback : public VXTaskCallback {
 public:
  explicit PieceCallback(VXConversion& job) : job_(job) {}
  void processOutput(VXRunTask*, const std::string& text) override {
    text_ += text;
    if (text_.size() > kKeptText) text_.erase(0, text_.size() - kKeptText);
  }
  bool shouldAbort(VXRunTask*) override { return job_.abortRequested(); }
  int abortDescriptor() override { return job_.abortDescriptor(); }
  // ffmpeg's error report: its first line that says "Error", or else its
  // last line.
  std::string error() const {
    std::vector<std::string> lines;
    boost::split(lines, text_, boost::is_any_of("\r\n"), boost::token_compress_on);
    std::string last;
    for (const std::string& line : lines) {
      if (line.find("Error") != std::string::npos) return line;
      if (!line.empty()) last = line;
    }
    return last;
  }

 private:
  static constexpr size_t kKeptText = 16 * 1024;
  VXConversion& job_;
  std::string text_;
};

// A copied frame costs this share of an encoded one, as the bar counts.
constexpr double kCopyCost = 0.02;

}  // namespace

int convertSmartCut(VXConversion& job, const std::string& outputPath, const WorkingFolder& folder) {
  auto place = [&](const std::string& name) { return folder.file(name); };
  std::vector<VXCutPiece> pieces = smartCutPieces(job, place);
  // The pieces are written at once; the bar follows the one that takes
  // longest (the most frames encoded again, else the copy), then the final
  // run, each its share of the work.
  size_t followed = 0;
  auto cost = [](const VXCutPiece& p) { return p.frames * (p.encoded ? 1.0 : kCopyCost); };
  int clipFrames = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (cost(pieces[i]) > cost(pieces[followed])) followed = i;
    clipFrames += pieces[i].frames;
  }
  double piecesCost = cost(pieces[followed]), finalCost = clipFrames * kCopyCost;
  double share = piecesCost + finalCost > 0 ? piecesCost / (piecesCost + finalCost) : 0.5;

  std::vector<std::unique_ptr<PieceCallback>> callbacks;
  std::vector<VXRunTaskPtr> beside;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i == followed) continue;
    callbacks.push_back(std::make_unique<PieceCallback>(job));
    beside.push_back(job.makeTask("ffmpeg", 0));
    beside.back()->runWithCallback(pieces[i].args, callbacks.back().get(), false);
  }
  job.runStart = 0.0;
  job.runShare = share;
  job.runFrames = pieces[followed].frames;
  int status = runTool(job, "ffmpeg", pieces[followed].args);
  job.runFrames = 0;
  failOnStatus(job, "ffmpeg", status);
  // Every piece has ended before its files are used or removed.
  for (size_t i = 0; i < beside.size(); ++i) {
    beside[i]->waitForBackgroundRun();
    int pieceStatus = beside[i]->lastStatus();
    if (pieceStatus == 0 || !job.errorMessage.empty()) continue;
    status = pieceStatus;
    failOnLaunch(job, *beside[i]);
    if (job.errorMessage.empty()) job.errorMessage = callbacks[i]->error();
    job.complaint.start("ffmpeg");  // what the followed piece said is not this one's
    failOnStatus(job, "ffmpeg", status);
  }
  if (job.abortRequested()) return status;
  if (!job.errorMessage.empty()) {
    job.errorMessage = "Unable to cut the video: " + job.errorMessage;
    return status;
  }
  job.smartCutList = folder.file(kPieceListName);
  std::ofstream(job.smartCutList) << smartCutList(pieces, place);
  job.runStart = share;
  job.runShare = 1.0 - share;
  job.progress = share;
  std::vector<std::string> args;
  bool built = job.construct_ffmpeg_args(args, outputPath);
  if (!built) {
    job.smartCutList.clear();
    return 0;
  }
  status = runTool(job, "ffmpeg", args);
  job.smartCutList.clear();
  failOnStatus(job, "ffmpeg", status);
  return status;
}

}  // namespace vexa
