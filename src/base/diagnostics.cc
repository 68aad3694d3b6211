/*
 * Diagnostics and log each have an outlet, a lock with a replaceable sink; an empty sink selects
 * the default, stdout or stderr. The printf forms build their text before taking the lock, then
 * pass it to the plain writers. The lock is held while a sink runs, so a sink must not write to
 * its own outlet or replace it.
 */
#include "base/diagnostics.h"

#include "base/c_number_format.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace vexa {
namespace {

std::string vformat(const char* format, va_list args) {
  CNumberFormat numbers;
  va_list copy;
  // Measuring uses up an argument list, so it gets a copy and the real write keeps args. For "%d"
  // with 42 the size is 2, and the write needs 3 bytes with the terminator.
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

const char* programName() {
  static const std::string name = [] {
    std::string path;
    if (FILE* f = std::fopen("/proc/self/comm", "r")) {
      char buffer[64] = {0};
      if (std::fgets(buffer, sizeof buffer, f)) path = buffer;
      std::fclose(f);
    }
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return path.empty() ? std::string("vexa") : path;
  }();
  return name.c_str();
}

void defaultLog(std::string_view text) {
  char stamp[64];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = formatString("%s %s[%d] ", stamp, programName(), static_cast<int>(getpid()));
  // Appended rather than formatted, so a '%' in the text stays as it is.
  line.append(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void defaultDiag(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Without this, text could sit in the buffer when stdout is a pipe or a file.
  std::fflush(stdout);
}

struct Outlet {
  std::mutex mutex;
  TextSink sink;  // empty: the default
};

Outlet& diagOutlet() {
  static Outlet outlet;
  return outlet;
}

Outlet& logOutlet() {
  static Outlet outlet;
  return outlet;
}

}  // namespace

// Waits for a write in progress, so the old sink is no longer running once this returns.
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

TextSink discardingSink() {
  // Does nothing but is not empty, as an empty sink would bring back the default.
  return [](std::string_view) {};
}

TextSink standardErrorSink() {
  return [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); };
}

void diagWrite(std::string_view text) {
  Outlet& o = diagOutlet();
  std::lock_guard<std::mutex> lock(o.mutex);
  if (o.sink) {
    o.sink(text);
  } else {
    defaultDiag(text);
  }
}

void diagPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  diagWrite(text);
}

void logLine(std::string_view text) {
  Outlet& o = logOutlet();
  std::lock_guard<std::mutex> lock(o.mutex);
  if (o.sink) {
    // A sink gets the line end but no time stamp or program name, which only defaultLog adds.
    std::string line(text);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    o.sink(line);
  } else {
    defaultLog(text);
  }
}

void logPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  logLine(text);
}

std::string formatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

}  // namespace vexa
