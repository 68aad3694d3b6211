// The keys `vexa play` takes while it plays: space pauses and resumes, the
// arrows seek, q quits. The terminal is put in a mode that hands over each
// key as it is typed, without echoing it, and put back as it was.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

namespace vexa::cli {

enum class PlayerKey { PauseOrPlay, Forward, Back, Quit };

// Keys from the bytes a terminal sends; an escape sequence cut between two
// reads is completed by the next.
class PlayerKeyReader {
 public:
  std::vector<PlayerKey> take(const std::string& bytes);

 private:
  std::string pending;  // the start of an escape sequence
};

// Keys typed on `fd` when it is the terminal of a foreground process;
// inactive otherwise.
class PlayerKeys {
 public:
  explicit PlayerKeys(int fd);
  ~PlayerKeys();
  PlayerKeys(const PlayerKeys&) = delete;
  PlayerKeys& operator=(const PlayerKeys&) = delete;

  bool active() const { return active_; }
  int descriptor() const { return fd; }
  // The keys typed since the last call (does not block). The terminal
  // gone ends the keys.
  std::vector<PlayerKey> read();

 private:
  int fd;
  bool active_ = false;
  termios saved{};
  PlayerKeyReader reader;
};

}  // namespace vexa::cli
