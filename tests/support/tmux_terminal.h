// A shell in a terminal of its own (tmux, on a server of the test's own),
// for tests of what a program shows on a terminal and of the keys it takes.
#pragma once

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {

class TmuxTerminal {
 public:
  explicit TmuxTerminal(const std::string& folder) : socket(folder + "/tmux.socket") {
    runProgram({"tmux", "-S", socket, "new-session", "-d", "-s", "t", "-x", "120", "-y", "30",
                "env", "PS1=$ ", "sh"});
    raw = folder + "/raw";
    runProgram({"tmux", "-S", socket, "pipe-pane", "-t", "t", "cat > '" + raw + "'"});
  }
  ~TmuxTerminal() { runProgram({"tmux", "-S", socket, "kill-server"}); }
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  // Types `line` and Enter.
  void type(const std::string& line) {
    runProgram({"tmux", "-S", socket, "send-keys", "-t", "t", "-l", line});
    press("Enter");
  }
  // A key by tmux's name: "Space", "Right", "q".
  void press(const std::string& key) {
    runProgram({"tmux", "-S", socket, "send-keys", "-t", "t", key});
  }
  std::string screen() {
    return runProgram({"tmux", "-S", socket, "capture-pane", "-p", "-t", "t"}).out;
  }
  // Waits (generously) until the screen holds `text`.
  bool shows(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (screen().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }
  // Waits (generously) until a line of the screen holds every one of `parts`.
  bool showsLine(const std::vector<std::string>& parts) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (;;) {
      std::istringstream lines(screen());
      for (std::string line; std::getline(lines, line);) {
        if (std::all_of(parts.begin(), parts.end(),
                        [&](const std::string& p) { return line.find(p) != std::string::npos; })) {
          return true;
        }
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  std::string written() { return readFile(raw); }  // every byte the programs wrote

 private:
  std::string socket, raw;
};

}  // namespace vexa::test
