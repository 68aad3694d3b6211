// Internal writers for the diagnostic stream and the log (see
// vexa/diagnostics.h for where they go).
#pragma once

#include <string>
#include <string_view>

#include "vexa/diagnostics.h"

namespace vexa {

// Writes text to the diagnostic stream as it stands.
void diagWrite(std::string_view text);

// printf-style diagnostic text; nothing is appended.
void diagPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a log record (no line end needed); a text of several lines
// reaches the sink as one call per line.
void logLine(std::string_view text);

// printf-style log record.
void logPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A record the host should see even without a log sink of its own: without
// one it goes to standard error, where plain records do not.
void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf into a std::string, of any length.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vexa
