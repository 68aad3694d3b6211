// The engine's two text outlets, set by the host.
//
// Diagnostics are the engine's plain lines (the definition scanner's echo of
// stray characters, parse errors, matching and back-end banners); without a
// diagnostic sink they join the log. Log lines are the facade's and the
// task runner's records. Without a log sink only warnings are written, one
// line each on standard error in the form "date name[pid] warning: text";
// the library never writes to standard output.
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

// Sends diagnostics to `sink`, as written (a write may hold part of a line
// or several); an empty sink sends them to the log again.
VEXA_EXPORT void setDiagnosticSink(TextSink sink);

// Sends every log line to `sink`, one call per line, each ending in a line
// feed; an empty sink restores the default (warnings on standard error).
VEXA_EXPORT void setLogSink(TextSink sink);

// A sink that drops everything.
VEXA_EXPORT TextSink discardingSink();

// A sink that writes the text unchanged to standard error.
VEXA_EXPORT TextSink standardErrorSink();

}  // namespace vexa
