/*
 * Routes diagnostic text and log records to the host's sinks, or to standard error. Diagnostic
 * text goes whole to its own sink; without one it joins the log as plain records. The log splits
 * text into lines and, lacking a sink, prints only warnings, stamped with time, program and
 * process id. Each outlet's mutex is held while its sink runs, so calls to a sink never overlap
 * and a sink must not write to its own outlet.
 */
#include "base/diagnostics.h"

#include "base/c_number_format.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace vexa {
namespace {

// Formats twice: the first pass only measures, on a copy because vsnprintf uses up the list it
// reads. An empty result or a format error gives "".
std::string vformat(const char* format, va_list args) {
  CNumberFormat numbers;
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

const char* programName() {
  // Read once, on the first call, and kept on the heap so that the pointer returned stays valid
  // during exit.
  static const std::string& name = *new const std::string([] {
    std::string path;
    if (FILE* f = std::fopen("/proc/self/comm", "r")) {
      char buffer[64] = {0};
      if (std::fgets(buffer, sizeof buffer, f)) path = buffer;
      std::fclose(f);
    }
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return path.empty() ? std::string("vexa") : path;
  }());
  return name.c_str();
}

// Without a sink of the host's, only warnings reach standard error: a
// library's routine records are not its host's output.
void defaultLog(std::string_view text) {
  char stamp[64];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = formatString("%s %s[%d] ", stamp, programName(), static_cast<int>(getpid()));
  line.append(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

struct Outlet {
  std::mutex mutex;
  TextSink sink;  // empty: the default
};

// Never destroyed: facades shutting down at exit still log.
Outlet& diagOutlet() {
  static Outlet* outlet = new Outlet;
  return *outlet;
}

Outlet& logOutlet() {
  static Outlet* outlet = new Outlet;
  return *outlet;
}

}  // namespace

void setDiagnosticSink(TextSink sink) {
  Outlet& o = diagOutlet();
  std::lock_guard<std::mutex> lock(o.mutex);
  o.sink = std::move(sink);
}

void setLogSink(TextSink sink) {
  Outlet& o = logOutlet();
  std::lock_guard<std::mutex> lock(o.mutex);
  o.sink = std::move(sink);
}

// Not the same as an empty TextSink, which restores the default route: this one is set, so the
// text ends here.
TextSink discardingSink() {
  return [](std::string_view) {};
}

TextSink standardErrorSink() {
  return [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); };
}

namespace {

enum class Level { kInfo, kWarning };

// Hands `text` to the log one line per call, each ending in a line feed.
void writeLog(std::string_view text, Level level) {
  Outlet& o = logOutlet();
  std::lock_guard<std::mutex> lock(o.mutex);
  // Plain records stop here when no sink is set, so defaultLog receives warnings only.
  if (!o.sink && level == Level::kInfo) return;
  auto emit = [&](std::string_view line) {
    if (o.sink) {
      std::string whole(line);
      whole.push_back('\n');
      o.sink(whole);
    } else {
      defaultLog("warning: " + std::string(line));
    }
  };
  // The loop below would skip an empty text; this still gives it one blank record.
  if (text.empty()) emit(text);
  for (size_t start = 0; start < text.size();) {
    // "a\nb\n" gives "a" and "b": start then equals the size, so the final line feed adds no blank
    // record.
    size_t end = std::min(text.find('\n', start), text.size());
    emit(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

void diagWrite(std::string_view text) {
  {
    // This scope releases the diagnostic mutex before writeLog takes the log's.
    Outlet& o = diagOutlet();
    std::lock_guard<std::mutex> lock(o.mutex);
    if (o.sink) {
      o.sink(text);
      return;
    }
  }
  // Never on standard output: a host may print its own results there.
  if (!text.empty()) writeLog(text, Level::kInfo);
}

void diagPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  diagWrite(text);
}

void logLine(std::string_view text) { writeLog(text, Level::kInfo); }

void logPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  logLine(text);
}

void logWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  writeLog(text, Level::kWarning);
}

std::string formatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

}  // namespace vexa
