#include "cli/player_keys.h"

#include <unistd.h>

#include <cerrno>

namespace vexa::cli {

std::vector<PlayerKey> PlayerKeyReader::take(const std::string& bytes) {
  std::vector<PlayerKey> keys;
  std::string text = pending + bytes;
  pending.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ') {
      keys.push_back(PlayerKey::PauseOrPlay);
    } else if (c == 'q' || c == 'Q') {
      keys.push_back(PlayerKey::Quit);
    } else if (c == '\x1b') {
      // ESC [ C and ESC O C (the arrows in the terminal's other cursor
      // mode) go forward; D back. A lone ESC is dropped.
      if (i + 2 >= text.size()) {
        if (i + 1 == text.size() || text[i + 1] == '[' || text[i + 1] == 'O') {
          pending = text.substr(i);
        }
        break;
      }
      if (text[i + 1] == '[' || text[i + 1] == 'O') {
        if (text[i + 2] == 'C') keys.push_back(PlayerKey::Forward);
        if (text[i + 2] == 'D') keys.push_back(PlayerKey::Back);
        i += 2;
      }
    }
  }
  return keys;
}

PlayerKeys::PlayerKeys(int fd) : fd(fd) {
  // In the background (vexa play ... &) the terminal is the shell's: a
  // change of its mode would stop this process.
  if (!::isatty(fd) || ::tcgetpgrp(fd) != ::getpgrp() || ::tcgetattr(fd, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  active_ = ::tcsetattr(fd, TCSANOW, &raw) == 0;
}

PlayerKeys::~PlayerKeys() {
  if (active_) ::tcsetattr(fd, TCSANOW, &saved);
}

std::vector<PlayerKey> PlayerKeys::read() {
  if (!active_) return {};
  char buffer[64];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return {};
  if (n <= 0) {
    // VMIN 0: nothing typed reads as 0 only when poll said readable, which
    // is the terminal hung up.
    ::tcsetattr(fd, TCSANOW, &saved);
    active_ = false;
    return {};
  }
  return reader.take(std::string(buffer, static_cast<size_t>(n)));
}

}  // namespace vexa::cli
