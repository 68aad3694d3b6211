/*
 * Turns a conversion's state into text and, as a separate step, writes text to a stream. show()
 * either overwrites the terminal line or prints a new one, and finish() closes an overwritten line
 * once.
 */
#include "cli/progress_display.h"

#include <cmath>
#include <filesystem>

namespace vexa::cli {
namespace {

std::string clock(double seconds) {
  long s = static_cast<long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld", s / 60, s % 60);
  return text;
}

int percent(double fraction) {
  // Rounded down, so 0.999 gives 99; a NaN fraction gives 0.
  return static_cast<int>(std::floor(std::fmin(1.0, std::fmax(0.0, fraction)) * 100.0));
}

}  // namespace

std::string composeBar(const ProgressState& s, int width) {
  int filled = static_cast<int>(std::fmin(1.0, std::fmax(0.0, s.fraction)) * width);
  std::string bar = std::filesystem::path(s.file).filename().string() + " [" +
                    std::string(filled, '#') + std::string(width - filled, '.') + "] ";
  char text[64];
  std::snprintf(text, sizeof text, "%3d%%  ", percent(s.fraction));
  bar += text + clock(s.elapsed) + " elapsed";
  // 12 s at 0.42 make 28.6 s in all, so 16 s are left; the threshold also avoids dividing by zero.
  if (s.fraction > 0.01) bar += ", " + clock(s.elapsed / s.fraction - s.elapsed) + " left";
  return bar;
}

std::string composeLine(const ProgressState& s) {
  return s.file + ": " + std::to_string(percent(s.fraction)) + "%";
}

void ProgressPrinter::show(const std::string& text) {
  if (terminal) {
    // \033[K erases what a longer previous text would leave behind.
    std::fprintf(stream, "\r\033[K%s", text.c_str());
    lineOpen = true;
  } else {
    std::fprintf(stream, "%s\n", text.c_str());
  }
  std::fflush(stream);
}

void ProgressPrinter::finish() {
  if (lineOpen) std::fputc('\n', stream);
  lineOpen = false;
  std::fflush(stream);
}

}  // namespace vexa::cli
