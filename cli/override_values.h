// What `--set NAME=VALUE` and `--meta KEY=VALUE` may give: the names the
// engine reads, and for the numeric overrides a value some encoder takes,
// so that a typing error is refused up front instead of ignored.
#pragma once

#include <string>

namespace vexa::cli {

// Why `assignment` (NAME=VALUE) cannot be an override, "" when it can or
// has no "=" (reported elsewhere): "unknown override 'bitrate' (accepted:
// aspect, bits, ...)", "channels must be a whole number from 1 to 64".
std::string overrideValueProblem(const std::string& assignment);

// Why `assignment` (KEY=VALUE) cannot be a metadata tag, "" when it can or
// has no "=": "a tag name holds no control characters".
std::string metadataProblem(const std::string& assignment);

}  // namespace vexa::cli
