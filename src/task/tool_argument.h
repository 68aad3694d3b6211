// File paths handed to a tool as arguments.
#pragma once

#include <string>

namespace vexa {

// `path` in a form no tool can take for anything but a file: a relative path
// gets "./" in front, so "-x" or "--LogFile=x.txt" is not read as an option
// and "pipe:1" or "concat:a|b" not as one of ffmpeg's protocols. Absolute and
// empty paths, and those starting "./" already, stay as they are.
std::string toolPathArgument(const std::string& path);

}  // namespace vexa
