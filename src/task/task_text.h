// The two texts the task runner makes from raw material: the printable
// command line of its log, and the text of one chunk of a tool's output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexa {

// Appends each argument and a space to `commandLine`; an argument holding a
// space or '|' is wrapped in double quotes first. For the log only: the tool
// always receives the arguments unchanged.
void appendLogCommandLine(std::string& commandLine, const std::vector<std::string>& args);

// The chunk as it stands when it is valid UTF-8; otherwise every byte
// becomes one character of its own (bytes of 128 and above as the Latin-1
// character of that value, written in UTF-8), so the result is always valid
// UTF-8 and no byte is lost.
std::string decodeOutputChunk(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace vexa
