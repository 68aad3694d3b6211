/*
 * Takes one ffmpeg argument list apart and builds from it the lists that encode a chunk of video,
 * encode the other streams, and join the results by copying. Splitting comes first: the builders
 * rely on the groups it makes, where an input ends in its path and a stream starts with "-map
 * SPEC". Output indexes are renumbered for the partial files, and the join puts the streams back
 * at their planned positions. A held source is swapped in for its path only when a list is built,
 * so the plan keeps the original paths.
 */
#include "hosts/chunks/chunk_arguments.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vexa::hosts {
namespace {

// Options that take no value; every other option takes one.
bool isFlag(const std::string& token) {
  // The walks below use this table to decide whether the next token is a value. A valueless option
  // missing here would swallow the option after it.
  for (const char* flag :
       {"-y", "-n", "-an", "-vn", "-sn", "-dn", "-shortest", "-copyinkf", "-nostdin"}) {
    if (token == flag) return true;
  }
  return false;
}

// A lone "-" is no option. A value such as "-1" does look like one, which is why the walks consume
// a value together with its option.
bool isOption(const std::string& token) { return token.size() > 1 && token[0] == '-'; }

// "-c:3" -> "-c", "-metadata:s:3" -> "-metadata".
std::string optionName(const std::string& token) { return token.substr(0, token.find(':')); }

// The option with its output stream index `from` replaced by `to`:
// "-c:3" -> "-c:1", "-metadata:s:3" -> "-metadata:s:1"; others unchanged.
std::string reindexed(const std::string& token, int from, int to) {
  // Only the part after the last colon is compared, and as text: with `from` 3, "-c:3" changes
  // while "-c:v" and "-c:13" stay.
  size_t colon = token.rfind(':');
  if (!isOption(token) || colon == std::string::npos) return token;
  if (token.substr(colon + 1) != std::to_string(from)) return token;
  return token.substr(0, colon + 1) + std::to_string(to);
}

// A stream group with its options moved from output index `from` to `to`.
std::vector<std::string> reindexedGroup(const std::vector<std::string>& group, int from, int to) {
  // SPEC is copied untouched because its number is that of an input, not an output index.
  std::vector<std::string> out(group.begin(), group.begin() + 2);  // -map SPEC
  for (size_t i = 2; i < group.size(); ++i) {
    out.push_back(reindexed(group[i], from, to));
    // The value is copied as it is, so one that looks like an indexed option is not renumbered.
    if (!isFlag(group[i]) && i + 1 < group.size()) out.push_back(group[++i]);
  }
  return out;
}

// The input number a "-map N:v:0" specifier reads from.
int inputOf(const std::string& mapping) { return std::atoi(mapping.c_str()); }

// Filters that add, drop or retime frames: a chunk would not keep its
// frames one for one.
bool retimes(const std::string& filters) {
  // This is a plain substring search, so a harmless filter whose text contains one of these words
  // is refused too. That costs the split, not the output. yadif and bwdif are listed with mode 1,
  // which writes a frame per field.
  for (const char* name : {"fps", "framerate", "select", "telecine", "tinterlace", "minterpolate",
                           "framestep", "decimate", "setpts", "trim", "yadif=1", "bwdif=1"}) {
    if (filters.find(name) != std::string::npos) return true;
  }
  return false;
}

// Bits in an ffmpeg size ("12M", "800k", "1500000"); 0 when unreadable.
double bitsOf(const std::string& text) {
  char* end = nullptr;
  // strtod leaves `end` at the first character it cannot read, and that one picks the unit: "12M"
  // gives 12 * 1e6. Another unit ends in the 0 below.
  double value = std::strtod(text.c_str(), &end);
  switch (*end) {
    case 'k':
    case 'K':
      return value * 1e3;
    case 'M':
      return value * 1e6;
    case 'G':
      return value * 1e9;
    case '\0':
      return value;
  }
  return 0;
}

// A chunk after the first starts where the one before it left the
// decoder's buffer, which its encoder cannot know: it assumes the buffer
// a tenth full rather than the encoder's nine tenths, so that the joined
// stream does not draw on the same reserve once per chunk.
constexpr double kJoinedBufferFill = 0.1;

// Compares the paths as text after removing "." and ".." parts: "a/./b" equals "a/b", but links
// are not resolved and a relative path does not match its absolute form.
bool samePath(const std::string& a, const std::string& b) {
  return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

// `input` (its options, "-i", path) as a tool reading it is given it.
std::vector<std::string> toolInputGroup(const PlanArguments& plan, std::vector<std::string> input) {
  // `input` is a copy, so the plan itself keeps the path that later comparisons need.
  input.back() = toolInput(plan, input.back());
  return input;
}

}  // namespace

// Works in two passes, inputs and output-wide options up to the first -map and stream groups after
// it, then looks for options that rule out a split. A refusal may come after much of the plan is
// built, and the partial plan is dropped.
std::optional<PlanArguments> splitPlanArguments(const std::vector<std::string>& args,
                                                int videoOutput, std::string* why) {
  auto refuse = [&](std::string reason) -> std::optional<PlanArguments> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (args.size() < 3) return refuse("the conversion has no ffmpeg arguments");
  PlanArguments plan;
  plan.output = args.back();
  std::vector<std::string> pending;  // options before the next -i
  size_t i = 0;
  // The last argument is the output. Keeping it outside `end` means no option can take it as its
  // value.
  const size_t end = args.size() - 1;
  for (; i < end && args[i] != "-map"; ++i) {
    // Each -i closes a group holding the options written before it. "-y -i a.mkv -i b.srt
    // -shortest" gives the groups "-y -i a.mkv" and "-i b.srt", and leaves "-shortest" as
    // output-wide.
    if (args[i] == "-i" && i + 1 < end) {
      pending.push_back(args[i]);
      pending.push_back(args[++i]);
      plan.inputs.push_back(pending);
      pending.clear();
    } else if (isOption(args[i]) && !isFlag(args[i]) && i + 1 < end) {
      pending.push_back(args[i]);
      pending.push_back(args[++i]);
    } else {
      pending.push_back(args[i]);
    }
  }
  plan.globals = pending;
  for (; i < end; ++i) {
    // The first pass stopped at a -map or at `end`, so a group exists before anything is appended
    // to it.
    if (args[i] == "-map") plan.streams.emplace_back();
    plan.streams.back().push_back(args[i]);
    if (args[i] == "-map" || (isOption(args[i]) && !isFlag(args[i]))) {
      if (i + 1 < end) plan.streams.back().push_back(args[++i]);
    }
  }
  if (plan.inputs.empty()) return refuse("the conversion reads no input");
  for (const std::vector<std::string>& input : plan.inputs) {
    for (const std::string& token : input) {
      if (token == "-ss" || token == "-itsoffset" || token == "-t" || token == "-to") {
        return refuse("a clip (--start or --limit) is converted in one piece");
      }
    }
  }
  for (size_t g = 0; g < plan.globals.size(); ++g) {
    // Without its stream specifier, "-frames:v" is caught as "-frames".
    const std::string name = optionName(plan.globals[g]);
    if (name == "-ss" || name == "-t" || name == "-to" || name == "-frames") {
      return refuse("a clip (--start or --limit) is converted in one piece");
    }
    if (name == "-pass" || name == "-passlogfile") return refuse("a two-pass encode is not split");
  }
  // Also covers a list with no -map, where there are no streams and every index is out of range.
  if (videoOutput < 0 || videoOutput >= static_cast<int>(plan.streams.size())) {
    return refuse("the video is not converted");
  }
  plan.video = videoOutput;
  const std::vector<std::string>& video = plan.streams[videoOutput];
  if (video.size() < 2 || inputOf(video[1]) >= static_cast<int>(plan.inputs.size())) {
    return refuse("the video stream's input is not among the inputs");
  }
  // Starts after "-map SPEC" and steps over values, so a value is not mistaken for an option.
  for (size_t g = 2; g < video.size(); g += isFlag(video[g]) ? 1 : 2) {
    const std::string name = optionName(video[g]);
    if (name == "-r") return refuse("the frame rate changes, which a chunk cannot do on its own");
    if (name == "-pass" || name == "-passlogfile") return refuse("a two-pass encode is not split");
    if (name == "-frames") return refuse("a clip (--limit) is converted in one piece");
    if ((name == "-vf" || name == "-filter") && g + 1 < video.size() && retimes(video[g + 1])) {
      return refuse("a filter adds or drops frames, which a chunk cannot do on its own");
    }
  }
  return plan;
}

std::vector<std::string> chunkArguments(const PlanArguments& plan, double seekSeconds,
                                        size_t frames, const std::string& chunkPath) {
  const std::vector<std::string>& video = plan.streams[plan.video];
  const std::vector<std::string> input = toolInputGroup(plan, plan.inputs[inputOf(video[1])]);
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-hide_banner", "-v", "error"};
  if (seekSeconds > 0.0) {
    char seek[32];
    // Rounded down, because a seek point just past a frame would lose that frame. A frame at
    // 241/24 s is sought at 10.041666, where ordinary rounding would give 10.041667, which is too
    // late.
    std::snprintf(seek, sizeof seek, "%.6f", std::floor(seekSeconds * 1e6) / 1e6);
    args.insert(args.end(), {"-ss", seek});
  }
  // The seek stands before the input's options and -i, which makes it apply to reading the input.
  args.insert(args.end(), input.begin(), input.end());
  // The encoding options of the whole output, without what belongs to the
  // assembled file (tags, the index placement).
  for (size_t g = 0; g < plan.globals.size(); ++g) {
    const std::string name = optionName(plan.globals[g]);
    const bool valued = !isFlag(plan.globals[g]) && g + 1 < plan.globals.size();
    if (name == "-metadata" || name == "-movflags" || name == "-map_metadata" ||
        name == "-map_chapters") {
      if (valued) ++g;
      continue;
    }
    args.push_back(plan.globals[g]);
    if (valued) args.push_back(plan.globals[++g]);
  }
  // The chunk's file has a single stream, so the video's options move to output index 0.
  std::vector<std::string> group = reindexedGroup(video, plan.video, 0);
  // This command has one input, whatever its number in the plan: "2:v:0" becomes "0:v:0".
  group[1] = "0" + group[1].substr(group[1].find(':'));
  args.insert(args.end(), group.begin(), group.end());
  // The first chunk, at 0 seconds, keeps the encoder's own start. For a later one "-bufsize 12M"
  // adds an occupancy of 12000000 * 0.1 = 1200000 bits; an unreadable size adds nothing.
  for (size_t g = 2; seekSeconds > 0.0 && g + 1 < group.size(); g += isFlag(group[g]) ? 1 : 2) {
    if (optionName(group[g]) != "-bufsize" || bitsOf(group[g + 1]) <= 0) continue;
    args.push_back("-rc_init_occupancy");
    args.push_back(
        std::to_string(static_cast<long long>(bitsOf(group[g + 1]) * kJoinedBufferFill)));
  }
  // Tags and chapters are left out here because the join takes them from the rest. The frame count
  // ends the chunk where the next one begins.
  args.insert(args.end(), {"-map_metadata", "-1", "-map_chapters", "-1", "-frames:v",
                           std::to_string(frames), "-progress", "pipe:1", chunkPath});
  return args;
}

std::vector<std::string> restArguments(const PlanArguments& plan, const std::string& restPath) {
  if (plan.streams.size() < 2) return {};
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-hide_banner", "-v", "error"};
  // Every input is passed, even one that only the video uses, so the input numbers in the -map
  // specifiers stay valid.
  for (const std::vector<std::string>& group : plan.inputs) {
    std::vector<std::string> input = toolInputGroup(plan, group);
    args.insert(args.end(), input.begin(), input.end());
  }
  for (size_t g = 0; g < plan.globals.size(); ++g) {
    // The index placement is the assembly's: the rest is read by it only.
    if (plan.globals[g] == "-movflags" && g + 1 < plan.globals.size()) {
      ++g;
      continue;
    }
    args.push_back(plan.globals[g]);
  }
  int output = 0;
  for (int s = 0; s < static_cast<int>(plan.streams.size()); ++s) {
    if (s == plan.video) continue;
    // `output` skips the video and closes the gap it leaves: with the video at 1 of three streams,
    // 0 stays 0 and 2 becomes 1.
    std::vector<std::string> group = reindexedGroup(plan.streams[s], s, output++);
    args.insert(args.end(), group.begin(), group.end());
  }
  args.insert(args.end(), {"-progress", "pipe:1", restPath});
  return args;
}

std::vector<std::string> assemblyArguments(const PlanArguments& plan, const std::string& listPath,
                                           const std::string& restPath,
                                           const std::string& outputPath) {
  // "-safe 0" lets the concat demuxer accept absolute paths in its list.
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y",
                                "-f",     "concat",   "-safe",        "0",  "-i",    listPath};
  if (!restPath.empty()) args.insert(args.end(), {"-i", restPath});
  int rest = 0;
  for (int s = 0; s < static_cast<int>(plan.streams.size()); ++s) {
    args.push_back("-map");
    // `rest` counts in the order restArguments wrote the streams. With the video at 1 of three,
    // the maps are "1:0", "0:v:0" and "1:1".
    args.push_back(s == plan.video ? "0:v:0" : "1:" + std::to_string(rest++));
  }
  args.insert(args.end(), {"-c", "copy"});
  // What the video's group says about the stream in the container, rather
  // than about its encoding.
  const std::vector<std::string>& video = plan.streams[plan.video];
  for (size_t g = 2; g + 1 < video.size(); g += isFlag(video[g]) ? 1 : 2) {
    const std::string name = optionName(video[g]);
    // These options keep their index, since each stream is back at its planned position.
    if (name == "-tag" || name == "-disposition" || name == "-aspect" ||
        video[g].starts_with("-metadata:s")) {
      args.push_back(video[g]);
      args.push_back(video[g + 1]);
    }
  }
  // Without a rest, "-1" copies no tags or chapters, and the tags written are those of the plan's
  // own options below.
  const std::string source = restPath.empty() ? "-1" : "1";
  args.insert(args.end(), {"-map_metadata", source, "-map_chapters", source});
  for (size_t g = 0; g + 1 < plan.globals.size(); ++g) {
    if (plan.globals[g] == "-metadata" || plan.globals[g] == "-movflags") {
      args.push_back(plan.globals[g]);
      args.push_back(plan.globals[++g]);
    }
  }
  args.push_back(outputPath);
  return args;
}

bool heldBy(PlanArguments& plan, HeldSourcePtr held) {
  // One match is enough, as toolInput compares the path again for each input. `held` must not be
  // null.
  for (const std::vector<std::string>& input : plan.inputs) {
    if (samePath(input.back(), held->path())) {
      plan.held = std::move(held);
      return true;
    }
  }
  return false;
}

std::string toolInput(const PlanArguments& plan, const std::string& path) {
  return plan.held && samePath(path, plan.held->path()) ? plan.held->toolPath() : path;
}

std::vector<int> inputDescriptors(const PlanArguments& plan) {
  if (!plan.held) return {};
  return {plan.held->descriptor()};
}

std::string concatList(const std::vector<std::string>& files) {
  std::string list = "ffconcat version 1.0\n";
  for (const std::string& file : files) {
    std::string quoted;
    // A single quote closes the quoted text, adds an escaped quote and opens it again: it's.mkv
    // becomes 'it'\''s.mkv'.
    for (char c : file) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    list += "file '" + quoted + "'\n";
  }
  return list;
}

}  // namespace vexa::hosts
