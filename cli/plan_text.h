// A matched plan as a person reads it: where the output goes, then one line
// per stream saying what it becomes and why.
#pragma once

#include <cstdint>
#include <string>

#include "vexa/converter_interface.h"

namespace vexa::cli {

// "6.6 Mbit/s", "128 kbit/s", "800 bit/s".
std::string bitRateText(int64_t bitsPerSecond);

// "video 0:0: convert to h264, 1280x720, 25 fps, quality CRF 19: size
// 1920x1080 over max-size 720", "audio 0:0: copy aac", "cover: copy".
std::string outputLine(const PlannedOutput& output);

// `text` with `by` before each of its lines.
std::string indented(const std::string& text, const std::string& by);

// "output: PATH", a line per entry of plan.outputs, then "note: " lines.
std::string planText(const MatchPlan& plan, const std::string& outputPath);

}  // namespace vexa::cli
