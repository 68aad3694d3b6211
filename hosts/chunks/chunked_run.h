// One film converted in chunks on this machine: the chunks' video encoded
// up to N at once, the rest once, then joined, read back and put in place.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "hosts/chunks/chunk_steps.h"
#include "hosts/chunks/split_decision.h"

namespace vexa::hosts {

// Shared with the thread that shows progress and may stop the run.
struct ChunkedControl {
  std::atomic<bool> cancel{false};
  std::atomic<double> progress{0.0};  // 0..1, by the length of video encoded
};

// Converts `decision` (REQUIRES: decision.split) into `outputPath` with up
// to `slots` chunk encodes at once. The working files live in a hidden
// folder beside the output, which is removed whatever the outcome; the
// output takes its name only when the joined file reads back whole, and
// replaces a file there only when `replace` is true. None on success,
// otherwise why not ("stopped" when cancelled).
std::optional<std::string> runChunked(const SplitDecision& decision, const std::string& outputPath,
                                      int slots, bool replace, ChunkedControl& control);

}  // namespace vexa::hosts
