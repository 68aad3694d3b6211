// The values `--set NAME=VALUE` may give the overrides the engine reads as
// numbers, so that a value no encoder takes is refused up front.
#pragma once

#include <string>

namespace vexa::cli {

// Why `assignment` (NAME=VALUE) cannot be an override, "" when it can or
// when NAME is not one of the numeric overrides, e.g. "channels must be a
// whole number from 1 to 64".
std::string overrideValueProblem(const std::string& assignment);

}  // namespace vexa::cli
