// Progress of running conversions, composed apart from how it is shown: on
// a terminal one bar line that is overwritten in place; elsewhere at most
// one plain line per second per file ("FILE: NN%").
#pragma once

#include <cstdio>
#include <string>

namespace vexa::cli {

struct ProgressState {
  std::string file;
  double fraction = 0.0;  // 0..1
  double elapsed = 0.0;   // seconds since the file started
};

// "name [#####.....]  42%  00:12 elapsed, 00:16 left" (the estimate once
// there is progress to go by).
std::string composeBar(const ProgressState& state, int width = 30);
// "FILE: NN%"
std::string composeLine(const ProgressState& state);

class ProgressPrinter {
 public:
  // `terminal`: overwrite one line; otherwise print plain lines.
  ProgressPrinter(std::FILE* stream, bool terminal) : stream(stream), terminal(terminal) {}
  // Shows `text` for one file; on a terminal replaces the current line.
  void show(const std::string& text);
  // Ends an overwritten line so later output starts on its own line.
  void finish();

 private:
  std::FILE* stream;
  bool terminal;
  bool lineOpen = false;
};

}  // namespace vexa::cli
