// Where this user's lasting state lives: $XDG_STATE_HOME, else
// ~/.local/state, else the current folder; the hosts keep their files in
// its vexaconverter/ folder.
#pragma once

#include <cstdlib>
#include <string>

namespace vexa::hosts {

inline std::string stateFolder() {
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::string(home) + "/.local/state";
  }
  return ".";
}

}  // namespace vexa::hosts
