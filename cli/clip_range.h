// The part of the source a conversion takes: --start, --end or --limit,
// each SECONDS, MM:SS or HH:MM:SS[.mmm], and --keyframe-cut for the fast
// cut that starts at the keyframe before --start.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "vexa/converter_interface.h"

namespace vexa::cli {

struct ClipRange {
  std::string start, end, limit;  // as typed; "" when not given
  bool keyframeCut = false;
};

void addClipOptions(CLI::App& command, ClipRange& range);

// Seconds of "90", "1.5", "1:30", "01:02:03.250"; none for anything else
// (a sign, a field of 60 or more after the first, more than 3 fields).
std::optional<double> clipSeconds(const std::string& text);

// "1:02:03.250", "0:04.000": a time as the options take it.
std::string clipTimeText(double seconds);

// Why the range does not fit a file `length` seconds long, naming the
// length; "" when it does. REQUIRES: the texts passed clipSeconds.
std::string clipProblem(const ClipRange& range, double length);

// Hands start, length and cut kind to the facade. REQUIRES: the texts
// passed clipSeconds.
void applyClip(ConverterInterface& facade, const ClipRange& range);

}  // namespace vexa::cli
