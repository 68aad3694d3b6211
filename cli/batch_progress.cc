/*
 * Turns the figures of a running batch into text or JSON events on one stream, in the form the
 * mode picks. update() stores the running files and the tally, and a terminal's live block is
 * drawn from that stored state, so ended() and note() can erase the block, print a lasting line
 * and draw it again. Plain and Json modes write lines that stay, held back per file by the times
 * in lastLine. finish() comes before summary(), which does not erase the block itself.
 */
#include "cli/batch_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "cli/json_text.h"
#include "cli/one_line.h"
#include "cli/plan_text.h"

namespace vexa::cli {
namespace {

// Rounds to whole seconds, and shows hours only when there are some: 134 gives "02:14", 3725 gives
// "1:02:05". A negative time counts as 0.
std::string clock(double seconds) {
  long s = std::lround(std::max(0.0, seconds));
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%02ld:%02ld", s / 60, s % 60);
  }
  return text;
}

// Rounds down, so 0.999 is still 99 and 100 appears only once the fraction reaches 1.
int percent(double fraction) {
  return static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
}

std::string baseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Cuts `text` to `width` columns, keeping its end (the distinctive part of
// a file name); counts bytes, which is exact for the ASCII names and close
// enough for the rest.
std::string fitName(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  // No room for a character beside the "~"; at width 0, the width - 1 below would wrap around.
  if (width <= 1) return text.substr(0, width);
  // "episode-12.mkv" at width 8 becomes "~-12.mkv".
  return "~" + text.substr(text.size() - (width - 1));
}

// Here t.left holds the files not started, so the running ones are added to get the "left" shown.
std::string tallyLine(const BatchTally& t, const std::vector<RunningFile>& running) {
  std::string line = std::to_string(t.done) + " done, " + std::to_string(t.failed) + " failed, " +
                     std::to_string(t.skipped) + " skipped, " +
                     std::to_string(t.left + static_cast<int>(running.size())) + " left";
  // The overall estimate: what the running files have left, plus the files
  // not started at the pace of the running ones.
  double remaining = 0.0, pace = 0.0;
  int known = 0;
  for (const RunningFile& f : running) {
    // Too early to extrapolate from; this also keeps a fraction of 0 out of the division.
    if (f.fraction <= 0.01) continue;
    double total = f.elapsed / f.fraction;
    // The running files go side by side, so the slowest one decides, not the sum.
    remaining = std::max(remaining, total - f.elapsed);
    pace += total;
    ++known;
  }
  if (known > 0) {
    pace /= known;
    // Files not started go in rounds as wide as the number running now. With 30 s spent at 0.5 and
    // 20 s at 0.25, the totals are 60 and 80, remaining is 60 and pace 70; 3 files left make 2
    // rounds, so 60 + 2 * 70 = 200 s, "03:20".
    double waves = std::ceil(static_cast<double>(t.left) / std::max<size_t>(1, running.size()));
    line += ", about " + clock(remaining + waves * pace) + " to go";
  }
  return line;
}

}  // namespace

std::string byteSize(int64_t bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Stops at TiB, the last unit in the table, so larger sizes stay in TiB.
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
}

std::string composeLiveLine(const RunningFile& f, int width) {
  // The figures after the bar, in the order they are shown; on a narrow
  // terminal the least needed go first (`drop`: higher goes earlier), so
  // the name keeps some room beside a bar of 10.
  struct Figure {
    std::string text;
    int drop;
  };
  std::vector<Figure> figures;
  char text[64];
  std::snprintf(text, sizeof text, "%3d%%", percent(f.fraction));
  figures.push_back({text, 0});
  if (f.speed > 0) {
    std::snprintf(text, sizeof text, "%.1fx", f.speed);
    figures.push_back({text, 0});
  }
  if (f.framesPerSecond > 0) {
    std::snprintf(text, sizeof text, "%.0f fps", f.framesPerSecond);
    figures.push_back({text, 2});
  }
  if (f.bytesWritten > 0) figures.push_back({byteSize(f.bytesWritten), 3});
  if (f.bitsPerSecond > 0) {
    figures.push_back({bitRateText(static_cast<int64_t>(std::llround(f.bitsPerSecond))), 4});
  }
  bool estimate = f.fraction > 0.01;
  std::string left = estimate ? clock(f.elapsed / f.fraction - f.elapsed) + " left" : "";
  // Must be pushed last: the fitting loop below reaches this figure through figures.back().
  figures.push_back({clock(f.elapsed) + " elapsed" + (estimate ? ", " + left : ""), 0});
  std::string name = baseName(f.source);
  auto join = [&] {
    std::string tail;
    for (const Figure& figure : figures) tail += (tail.empty() ? "" : "  ") + figure.text;
    return tail;
  };
  // name + " [" + bar + "] " + tail, the bar between 10 and 30 columns.
  auto room = [&] { return width - static_cast<int>(join().size()) - 4; };
  // The least room to aim for: up to 8 columns of name and a bar of 10.
  int wanted = std::min(static_cast<int>(name.size()), 8) + 10;
  // One step per round until the line fits: 5 shortens the times, 4 to 2 remove the figures with
  // that number, and those with 0 stay. With a 14-column name and width 59, a 54-column tail
  // leaves room for 1; "left" alone makes the tail 39 and the room 16; dropping the size makes
  // them 30 and 25, enough for the 18 wanted.
  for (int drop = 5; drop > 1 && room() < wanted; --drop) {
    if (drop == 5) {
      if (estimate) figures.back().text = left;  // says more than the time spent
      continue;
    }
    std::erase_if(figures, [&](const Figure& figure) { return figure.drop == drop; });
  }
  std::string tail = join();
  // The bar gets what the whole name leaves over, then the name gets what the bar leaves, but at
  // least 8. In the example above, 25 - 14 gives a bar of 11 and the name stays whole.
  int bar = std::clamp(room() - static_cast<int>(name.size()), 10, 30);
  name = fitName(name, static_cast<size_t>(std::max(room() - bar, 8)));
  int filled = static_cast<int>(std::clamp(f.fraction, 0.0, 1.0) * bar);
  std::string line =
      name + " [" + std::string(filled, '#') + std::string(bar - filled, '.') + "] " + tail;
  // The minimums for name and bar can still exceed a very narrow terminal, so the line is cut
  // here.
  if (static_cast<int>(line.size()) > width) line.resize(std::max(width, 0));
  return line;
}

int terminalWidth(std::FILE* stream) {
  winsize size{};
  // Fails when the stream is no terminal; a terminal may also report 0 columns when its size was
  // not set.
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    int value = std::atoi(columns);
    if (value > 0) return value;
  }
  return 80;
}

void BatchProgress::json(const nlohmann::ordered_json& event) {
  std::fprintf(stream, "%s\n", jsonLine(versioned(event)).c_str());
  std::fflush(stream);
}

// Plain mode notes the time here, so update() waits its 5 s after the 0 % line. Json mode does
// not, so a file's first progress event comes with the next update().
void BatchProgress::started(const std::string& source, const std::string& output) {
  if (mode == ProgressMode::Plain) {
    // Each file's 0 % line once; then a line every few seconds at most.
    lastLine[source] = std::chrono::steady_clock::now();
    std::fprintf(stream, "%s: 0%%\n", oneLine(source).c_str());
    std::fflush(stream);
    return;
  }
  if (mode != ProgressMode::Json) return;
  nlohmann::ordered_json event{{"event", "start"}, {"source", source}, {"output", output}};
  json(event);
}

void BatchProgress::update(const std::vector<RunningFile>& now, const BatchTally& t) {
  running = now;
  tally = t;
  auto clockNow = std::chrono::steady_clock::now();
  switch (mode) {
    case ProgressMode::Bar:
      drawLive();
      break;
    case ProgressMode::Plain:
    case ProgressMode::Json:
      for (const RunningFile& f : now) {
        // A log or a pipe gets a line per file every few seconds at most.
        auto every =
            mode == ProgressMode::Plain ? std::chrono::seconds(5) : std::chrono::seconds(1);
        // A file not seen before gets its line at once. The stored time moves only when a line is
        // written: after one at 0 s, Json updates at 0.4 and 0.8 s are passed over and one at 1.2
        // s is written.
        auto [at, fresh] = lastLine.try_emplace(f.source, clockNow);
        if (!fresh && clockNow - at->second < every) continue;
        at->second = clockNow;
        if (mode == ProgressMode::Plain) {
          std::string line = f.source + ": " + std::to_string(percent(f.fraction)) + "%";
          if (f.speed > 0) {
            char speed[32];
            std::snprintf(speed, sizeof speed, "  %.1fx", f.speed);
            line += speed;
          }
          if (f.fraction > 0.01) line += "  " + clock(f.elapsed / f.fraction - f.elapsed) + " left";
          std::fprintf(stream, "%s\n", oneLine(line).c_str());
        } else {
          // The engine's figures are null until it has told them.
          auto told = [](auto value) {
            return value > 0 ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
          };
          nlohmann::ordered_json event{{"event", "progress"},
                                       {"source", f.source},
                                       {"fraction", std::clamp(f.fraction, 0.0, 1.0)},
                                       {"elapsed", f.elapsed},
                                       {"speed", f.speed},
                                       {"fps", told(f.framesPerSecond)},
                                       {"output_bytes", told(f.bytesWritten)},
                                       {"bit_rate", told(std::llround(f.bitsPerSecond))}};
          std::fprintf(stream, "%s\n", jsonLine(versioned(event)).c_str());
        }
      }
      std::fflush(stream);
      break;
    case ProgressMode::None:
      break;
  }
}

// Forgetting the file's time lets a retried file report afresh, and taking it out of running keeps
// the redraw below from showing it again. Json mode reports each status, while the text modes say
// nothing of interrupted or planned files.
void BatchProgress::ended(const FileOutcome& o) {
  lastLine.erase(o.source);
  std::erase_if(running, [&](const RunningFile& f) { return f.source == o.source; });
  if (mode == ProgressMode::Json) {
    nlohmann::ordered_json event{{"event", o.status == "done" ? "done" : o.status},
                                 {"source", o.source}};
    if (o.status == "done") {
      event["output"] = o.output;
      event["seconds"] = o.seconds;
      event["output_bytes"] = o.outputBytes;
    } else {
      event["reason"] = o.reason;
    }
    json(event);
    return;
  }
  if (o.status == "interrupted" || o.status == "planned") return;
  if (o.status != "done") {
    // A subject of "-" stands for the source itself; if the name is empty, the reason goes out
    // without a prefix.
    std::string about = o.subject == "-" ? o.source : o.subject;
    note((about.empty() ? "" : about + ": ") + (o.status == "skipped" ? "skipped: " : "") +
         o.reason + (o.status == "retrying" ? " (it will be tried again)" : ""));
    return;
  }
  // Checked only after the failures above, so those are printed even in mode None.
  if (mode == ProgressMode::None) return;
  std::string line = (mode == ProgressMode::Bar ? baseName(o.source) : o.source) + ": 100%  " +
                     o.output + "  " + byteSize(o.outputBytes) + "  " + clock(o.seconds);
  // The cursor rests at the end of the live block, so the block has to go before the line is
  // printed and come back beneath it.
  clearLive();
  std::fprintf(stream, "%s\n", oneLine(line).c_str());
  drawLive();
}

void BatchProgress::note(const std::string& text) {
  if (mode == ProgressMode::Json) {
    nlohmann::ordered_json event{{"event", "message"}, {"text", text}};
    json(event);
    return;
  }
  clearLive();
  std::fprintf(stream, "vexa: %s\n", oneLine(text).c_str());
  drawLive();
}

void BatchProgress::clearLive() {
  if (drawn == 0) return;
  // Back to the first live line, then clear to the end of the screen.
  std::string move = "\r";
  // The cursor is already on the last live line, so it climbs one line fewer than were drawn: 2
  // for two files and the tally. This holds only while each live line fills a single row, which is
  // why drawLive() cuts them to the width.
  for (int i = 1; i < drawn; ++i) move += "\033[A";
  std::fprintf(stream, "%s\033[J", move.c_str());
  // Makes a second call do nothing, as when the destructor runs after finish().
  drawn = 0;
  std::fflush(stream);
}

void BatchProgress::drawLive() {
  if (mode != ProgressMode::Bar) return;
  clearLive();
  if (running.empty()) return;
  int width = terminalWidth(stream) - 1;  // the last column would wrap on some terminals
  std::string text;
  for (const RunningFile& f : running) text += composeLiveLine(f, width) + "\n";
  std::string summary = tallyLine(tally, running);
  if (static_cast<int>(summary.size()) > width) summary.resize(std::max(width, 0));
  // No newline after the tally: clearLive() counts on the cursor staying on this line.
  text += summary;
  std::fputs(text.c_str(), stream);
  drawn = static_cast<int>(running.size()) + 1;
  std::fflush(stream);
}

void BatchProgress::finish() {
  // With no running files left, a later note() prints its line without bringing the block back.
  running.clear();
  clearLive();
}

void BatchProgress::summary(const BatchTally& t, double seconds) {
  if (mode != ProgressMode::Bar) return;
  std::fprintf(stream, "%d done, %d skipped, %d failed in %s\n", t.done, t.skipped, t.failed,
               clock(seconds).c_str());
  std::fflush(stream);
}

}  // namespace vexa::cli
