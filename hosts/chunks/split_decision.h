// Whether one matched file is converted in chunks, and how: the rule of
// --chunks auto|N|off applied to a plan and its source.
#pragma once

#include <string>
#include <vector>

#include "hosts/chunks/chunk_arguments.h"
#include "hosts/chunks/chunk_plan.h"
#include "hosts/chunks/video_index.h"
#include "vexa/converter_interface.h"

namespace vexa::hosts {

// Auto splits a video only this many times --chunk-seconds long or longer:
// shorter ones spend too much of their time starting chunks and joining.
constexpr double kAutoMinimumChunks = 4.0;

struct SplitDecision {
  bool split = false;
  // "split into 6 chunks on keyframes (about 10.0 s each)", or why not
  // ("not split: the video is copied"); "" when chunking is off.
  std::string note;
  PlanArguments arguments;
  VideoIndex index;
  std::vector<Chunk> chunks;
};

// The decision for `plan` under `setting`, with `slots` chunk encodes able
// to run at once (0 when any number may). Reads the source's index when the
// plan can be split at all; `knownSeconds`, the source's length when known
// (0 otherwise), spares that read where auto would not split anyway.
// `held`, the source as the facade holds it (heldSource()): every tool of
// the split reads that file, and a plan that does not read it is not split.
SplitDecision decideSplit(const ChunkSetting& setting, const MatchPlan& plan, int slots,
                          double knownSeconds = 0.0, HeldSourcePtr held = nullptr);

}  // namespace vexa::hosts
