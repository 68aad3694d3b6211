// The length of a media file, read with libavformat.
#pragma once

#include <optional>
#include <string>

namespace vexa::tools {

// nullopt when the file cannot be opened as media; 0 when it opens but its
// length is unknown.
std::optional<double> sourceDuration(const std::string& path);

}  // namespace vexa::tools
