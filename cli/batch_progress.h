// Progress of a batch of conversions, shown one of three ways: on a
// terminal, one live line per running file sized to its width and a
// summary line below them, with a final line per finished file printed
// above; elsewhere, plain "FILE: NN%" lines at most once a second per file;
// or, for scripts, one JSON event per line.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hosts/batch/file_outcome.h"

namespace vexa::cli {

enum class ProgressMode { Bar, Plain, Json, None };

using hosts::BatchTally;
using hosts::FileOutcome;
using hosts::RunningFile;

// "12.3 MiB"
std::string byteSize(int64_t bytes);

// "name [####......]  42%  2.1x  48 fps  3.2 MiB  2.4 Mbit/s  00:12 elapsed,
// 00:16 left" (the figures the engine has told), fitted into `width`
// columns: the bar shrinks first, then the time spent, the bit rate, size
// and fps are left out, then the name is cut.
std::string composeLiveLine(const RunningFile& file, int width);

// Not thread-safe: one thread (the batch's) calls it.
class BatchProgress {
 public:
  BatchProgress(std::FILE* stream, ProgressMode mode) : stream(stream), mode(mode) {}
  ~BatchProgress() { clearLive(); }

  void started(const std::string& source, const std::string& output);
  // Called on every tick with the files converting now.
  void update(const std::vector<RunningFile>& running, const BatchTally& tally);
  // The file's final line, or its error "vexa: FILE: REASON".
  void ended(const FileOutcome& outcome);
  // A message line ("vexa: " + text), shown above the live lines.
  void note(const std::string& text);
  // Clears the live lines; later output starts on a line of its own.
  void finish();
  // On a terminal, the line that stays when the live lines are gone:
  // "3 done, 0 skipped, 1 failed in 02:14".
  void summary(const BatchTally& tally, double seconds);

 private:
  void clearLive();
  void drawLive();
  void json(const nlohmann::ordered_json& event);

  std::FILE* stream;
  ProgressMode mode;
  std::vector<std::string> live;  // the lines drawn last (terminal)
  std::vector<RunningFile> running;
  BatchTally tally;
  int drawn = 0;  // live lines on the screen now
  std::map<std::string, std::chrono::steady_clock::time_point> lastLine;  // per file
};

// The width of the terminal on `stream`; COLUMNS or 80 when unknown.
int terminalWidth(std::FILE* stream);

}  // namespace vexa::cli
