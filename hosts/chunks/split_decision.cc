/*
 * Decides whether a matched file is encoded in chunks, and prepares the cut when it is. The checks
 * run from cheap to costly: the plan's own fields, then the length if known, then the arguments,
 * and only then the source's index. A refusal carries just a note saying why, while a split
 * carries the arguments, index and chunks together.
 */
#include "hosts/chunks/split_decision.h"

#include <cstdio>
#include <cstdlib>

namespace vexa::hosts {
namespace {

// The arguments, index and chunks stay empty, so callers must look at split before using them.
SplitDecision notSplit(std::string why) {
  SplitDecision decision;
  decision.note = "not split: " + why;
  return decision;
}

// The converted video stream's output index; -1 when there is none or
// more than one.
int convertedVideo(const MatchPlan& plan) {
  // A second converted video gives -1 rather than a choice between the two.
  int found = -1;
  for (const PlannedOutput& output : plan.outputs) {
    if (output.kind != "video" || output.action != "convert") continue;
    if (found >= 0) return -1;
    found = output.output;
  }
  return found;
}

// Why auto does not split a video of `seconds`; "" when it may.
std::string tooShort(const ChunkSetting& setting, double seconds) {
  // A count asked for outright is never too short. In auto with 60 s chunks the limit is 4 * 60 =
  // 240 s: 200 s is refused, 240 s passes.
  if (setting.mode != ChunkSetting::Mode::Auto ||
      seconds >= kAutoMinimumChunks * setting.chunkSeconds) {
    return "";
  }
  char text[96];
  std::snprintf(text, sizeof text, "shorter than %.0f s (%.0f chunks of --chunk-seconds)",
                kAutoMinimumChunks * setting.chunkSeconds, kAutoMinimumChunks);
  return text;
}

}  // namespace

SplitDecision decideSplit(const ChunkSetting& setting, const MatchPlan& plan, int slots,
                          double knownSeconds, HeldSourcePtr held) {
  if (setting.mode == ChunkSetting::Mode::Off) return {};
  if (!plan.matched || plan.ffmpegArguments.empty()) return notSplit("nothing is converted");
  if (plan.encoder != "ffmpeg") return notSplit("the output is written by a helper encoder");
  bool copied = false;
  for (const PlannedOutput& output : plan.outputs) {
    // Only chooses the wording of the refusal below; a copied video beside one converted video
    // does not prevent a split.
    copied |= output.kind == "video" && output.action == "copy";
  }
  int video = convertedVideo(plan);
  if (video < 0) {
    return notSplit(copied ? "the video is copied" : "there is no one video stream to encode");
  }
  // An explicit count is still split with one slot, and 0 slots, meaning no limit, passes.
  if (setting.mode == ChunkSetting::Mode::Auto && slots == 1) {
    return notSplit("one slot encodes one chunk at a time (--jobs 1)");
  }
  // An unknown length is 0, which would count as too short, hence the test for more than 0.
  if (std::string why = tooShort(setting, knownSeconds); knownSeconds > 0 && !why.empty()) {
    return notSplit(why);
  }
  std::string why;
  std::optional<PlanArguments> arguments = splitPlanArguments(plan.ffmpegArguments, video, &why);
  if (!arguments) return notSplit(why);
  if (held && !heldBy(*arguments, held)) return notSplit("the conversion reads another file");
  // The stream's map word starts with its input's number, and the input's last word is what gets
  // read. This refers into arguments, so it must not be used after they are moved below.
  const std::vector<std::string>& input =
      arguments->inputs[std::atoi(arguments->streams[video][1].c_str())];
  SplitDecision decision;
  decision.index =
      readVideoIndex(toolInput(*arguments, input.back()), inputDescriptors(*arguments));
  if (!decision.index.usable) return notSplit(decision.index.why);
  const double length = decision.index.durationSeconds();
  int count = setting.count;
  if (setting.mode == ChunkSetting::Mode::Auto) {
    // Tested again on the length from the index, since the known length may have been absent.
    if (std::string why = tooShort(setting, length); !why.empty()) return notSplit(why);
    count = chunkCountFor(length, setting.chunkSeconds);
  }
  decision.chunks = splitAtKeyframes(decision.index, count);
  // At least 2 chunks were asked for, so a single one means there was no later keyframe to cut at.
  if (decision.chunks.size() < 2) return notSplit("the video has only one keyframe to cut at");
  decision.split = true;
  decision.arguments = std::move(*arguments);
  char text[128];
  std::snprintf(text, sizeof text, "split into %zu chunks on keyframes (about %.1f s each)",
                decision.chunks.size(), length / static_cast<double>(decision.chunks.size()));
  decision.note = text;
  return decision;
}

}  // namespace vexa::hosts
