// Tool output turned into progress, ffmpeg error reports and the collected
// text of a run. Each chunk is searched a few times from its start or end;
// nothing is kept between chunks, since a chunk may end anywhere in a line.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/diagnostics.h"
#include "base/saturating_cast.h"
#include "conversion/conversion.h"

namespace vexa {

namespace {

// The number after the last "Completed" of text, read with `format`
// ("Completed %d%%" or "Completed %lf seconds"); false when there is none.
bool lastCompleted(const std::string& text, bool percent, double* value) {
  size_t at = text.rfind("Completed");
  if (at == std::string::npos) return false;
  const char* from = text.c_str() + at;
  if (percent) {
    int n = 0;
    if (std::sscanf(from, "Completed %d%%", &n) != 1) return false;
    *value = n / 100.0;
    return true;
  }
  double seconds = 0.0;
  if (std::sscanf(from, "Completed %lf seconds", &seconds) != 1) return false;
  *value = seconds;
  return true;
}

// Seconds of an ffmpeg "time=" value starting at text[from] ("00:01:05.32"
// or "95.40"); -1 when it reads as neither ("N/A").
double reportedTime(const std::string& text, size_t from) {
  const char* at = text.c_str() + from;
  int hours = 0, minutes = 0;
  double seconds = 0.0;
  if (std::sscanf(at, "%d:%d:%lf", &hours, &minutes, &seconds) == 3) {
    return (hours * 60.0 + minutes) * 60.0 + seconds;
  }
  char* end = nullptr;
  double plain = std::strtod(at, &end);
  return end != at ? plain : -1.0;
}

// A "size= 0kb" report comes before anything was written; its time says
// nothing yet.
bool reportsNothingWritten(const std::string& text) {
  size_t size = text.rfind("size=");
  if (size == std::string::npos) return false;
  size_t kb = text.find("kb", size);
  if (kb == std::string::npos) return false;
  size_t from = size + 5;
  std::string amount = text.substr(from, kb - from);
  return std::strtol(amount.c_str(), nullptr, 10) == 0;
}

// The number after the last `key` ("fps=", "speed=") of text; 0 when none
// (or "N/A").
double lastFigure(const std::string& text, const char* key) {
  size_t at = text.rfind(key);
  if (at == std::string::npos) return 0.0;
  const char* from = text.c_str() + at + std::strlen(key);
  char* end = nullptr;
  double value = std::strtod(from, &end);
  return end != from && value > 0 ? value : 0.0;
}

// The amount after the last `key` of text with its unit ("size=  256kB",
// "size=  1.5MiB", "bitrate=1028.0kbits/s"), times the unit's multiple; 0
// when none (or "N/A"). ffmpeg's "kB" is 1024 bytes, its "kbits" 1000 bits.
double lastAmount(const std::string& text, const char* key) {
  size_t at = text.rfind(key);
  if (at == std::string::npos) return 0.0;
  const char* from = text.c_str() + at + std::strlen(key);
  char* end = nullptr;
  double value = std::strtod(from, &end);
  if (end == from || value <= 0) return 0.0;
  const char* prefixes = "kmg";
  const char* prefix = *end ? std::strchr(prefixes, std::tolower(*end)) : nullptr;
  if (prefix == nullptr) return value;
  double base = std::strncmp(end + 1, "bit", 3) == 0 ? 1000.0 : 1024.0;
  return value * std::pow(base, static_cast<double>(prefix - prefixes + 1));
}

// ffmpeg cannot finish writing the output. Some releases exit 0 after this
// (a full disk while the trailer is written), so it counts at any progress.
bool reportsWriteFailure(const std::string& error) {
  return error.find("No space left on device") != std::string::npos ||
         error.rfind("Error writing trailer", 0) == 0 || error.rfind("Error closing file", 0) == 0;
}

// Seconds of ffmpeg's final report in text ("Lsize= 459kB time=00:00:02.04"),
// which says how long the output it has just closed lasts; -1 when text
// holds none.
double finalReportSeconds(const std::string& text) {
  size_t last = text.rfind("Lsize=");
  if (last == std::string::npos) return -1.0;
  size_t time = text.find("time=", last);
  return time == std::string::npos ? -1.0 : reportedTime(text, time + 5);
}

// Frames in ffmpeg's final report line ("frame=   51 fps=0.0 ... Lsize="),
// of the first video stream it writes; -1 when text holds none.
long long finalReportFrames(const std::string& text) {
  size_t last = text.rfind("Lsize=");
  if (last == std::string::npos) return -1;
  size_t lineStart = text.find_last_of("\r\n", last);
  size_t frame = text.find("frame=", lineStart == std::string::npos ? 0 : lineStart);
  if (frame == std::string::npos || frame > last) return -1;
  char* end = nullptr;
  long long frames = std::strtoll(text.c_str() + frame + 6, &end, 10);
  return end != text.c_str() + frame + 6 && frames >= 0 ? frames : -1;
}

}  // namespace

void VXConversion::processOutput(VXRunTask* task, const std::string& text) {
  // The writer of a piped path: its encoder reports for the pair. It runs
  // on a thread of its own, so its words are not kept either.
  if (task->kind == 1) return;
  complaint.take(task->name, text);

  bool percent = task->name == "RIRivodev";
  if (percent || task->name == "ca_convert" || task->name == "ttaenc") {
    double previous = progress;
    double value = 0.0;
    if (lastCompleted(text, percent, &value)) {
      if (percent) {
        progress = value;
      } else if (writtenDuration() != 0.0) {
        progress = value / writtenDuration();
      }
    }
    // Only what comes before the first progress report is worth keeping.
    if (previous == 0.0) toolOutput += text;
    if (progress != previous && onProgress) onProgress();
    return;
  }

  double length = finalReportSeconds(text);
  if (length >= 0.0) {
    reportedLength = length;
    reportedFrames = finalReportFrames(text);
  }
  size_t time = text.rfind("time=");
  bool report = time != std::string::npos;
  if (report && !reportsNothingWritten(text)) {
    if (runFrames > 0) {
      // The pieces of a smart cut keep the source's times, which ffmpeg
      // reports from the first one it wrote: their frames are counted.
      double frames = lastFigure(text, "frame=");
      if (frames > 0) {
        progress = runStart + runShare * std::min(1.0, frames / static_cast<double>(runFrames));
      }
    } else {
      // Whole seconds: the fraction is dropped.
      double seconds = std::floor(reportedTime(text, time + 5));
      if (seconds > 0 && writtenDuration() != 0.0) {
        progress = runStart + runShare * (seconds / writtenDuration());
      }
    }
    framesPerSecond = lastFigure(text, "fps=");
    speed = lastFigure(text, "speed=");
    bytesWritten = saturatingCast<int64_t>(lastAmount(text, "size="));  // a report may say anything
    bitsPerSecond = lastAmount(text, "bitrate=");
  }

  size_t error = text.find("Error");
  if (error != std::string::npos) {
    errorMessage = text.substr(error);
    diagPrintf("ffmpeg error::%s\n", errorMessage.c_str());
  }
  // ffmpeg reports harmless errors near the end of some outputs; a run that
  // got this far is judged by its status and its output.
  if (progress > 0.9 && !reportsWriteFailure(errorMessage)) errorMessage.clear();

  if (report) {
    if (onProgress) onProgress();
    return;
  }
  // The start-up banner ends with the library versions; libswscale is the
  // last one listed.
  size_t banner = text.rfind("libswscale");
  if (banner == std::string::npos) {
    toolOutput += text;
    return;
  }
  size_t lineEnd = text.find('\n', banner);
  if (lineEnd != std::string::npos) toolOutput.append(text, lineEnd, std::string::npos);
}

bool VXConversion::shouldAbort(VXRunTask*) { return abortRequested(); }

double VXConversion::writtenDuration() const {
  // A clip starts at the host's start; a limited run ends at the limit, and
  // its progress must reach 1 there.
  double rest = std::max(0.0, duration - std::max(0.0, convertStart));
  if (convertLimit > 0.0 && duration > 0.0) return std::min(rest, convertLimit);
  return rest;
}

}  // namespace vexa
