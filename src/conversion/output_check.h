// Reading a finished output back: a tool that exits 0 may still have left a
// file cut short (a source that ends early, a disk that filled up while the
// trailer was written), so every back-end path has its output judged the
// same way before the run counts as a success.
#pragma once

#include <string>

#include "conversion/conversion.h"

namespace vexa {

// Seconds the output should last: the longest planned video or audio stream
// (the main file's length when no stream gives one), cut to the time limit
// the arguments pass to the tools. 0 when unknown.
double plannedDuration(VXConversion& job);

// Why the output at `path` falls short of the plan: no video or audio stream
// can be read from it, or it ends earlier than planned by more than a small
// tolerance. "" when it is fine, or cannot be judged here (no regular file,
// as in pipe mode; an empty one). The file is read back unless the final
// report of the ffmpeg run that wrote it already shows it whole.
std::string outputShortfall(VXConversion& job, const std::string& path);

}  // namespace vexa
