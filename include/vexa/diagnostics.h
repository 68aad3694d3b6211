// The engine's two text outlets, set by the host.
//
// Diagnostics are the engine's plain lines (the definition scanner's echo of
// stray characters, parse errors, matching and back-end banners); they go to
// standard output unless the host says otherwise. Log lines are the facade's
// and the task runner's records; by default one line on standard error in
// the form "date name[pid] text".
//
// Thread-safety: both outlets may be written from any thread; a sink is
// called under a lock, one call per write. Setting a sink while other
// threads write is safe.
#pragma once

#include <functional>
#include <string_view>

#include "vexa/export.h"

namespace vexa {

using TextSink = std::function<void(std::string_view text)>;

// Sends diagnostics to `sink`; an empty sink restores standard output.
VEXA_EXPORT void setDiagnosticSink(TextSink sink);

// Sends log lines to `sink`, one call per line, each ending in a line feed;
// an empty sink restores the default line on standard error.
VEXA_EXPORT void setLogSink(TextSink sink);

// A sink that drops everything.
VEXA_EXPORT TextSink discardingSink();

// A sink that writes the text unchanged to standard error.
VEXA_EXPORT TextSink standardErrorSink();

}  // namespace vexa
