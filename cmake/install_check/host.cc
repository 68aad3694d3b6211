// Checks the definition file the installed library loads, through its
// public API only; prints the file's path and the first line of its dump,
// or the error text, then the sound module its player loads, or why none.
// Compiled as C++17 so that the public headers are shown not to need more.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "vexa/audio_player.h"
#include "vexa/definition_check.h"
#include "vexa/version.h"

static_assert(VEXA_VERSION_AT_LEAST(0, 1, 0) &&
                  !VEXA_VERSION_AT_LEAST(VEXA_VERSION_MAJOR + 1, 0, 0) &&
                  !VEXA_VERSION_AT_LEAST(VEXA_VERSION_MAJOR, VEXA_VERSION_MINOR,
                                         VEXA_VERSION_PATCH + 1),
              "the installed version header compares versions");

// The file of the sound module mapped into this process, "" when none is.
static std::string loadedSoundModule() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    size_t at = line.find('/');
    if (at != std::string::npos && line.find("libvexaconverter-sound.so") != std::string::npos) {
      return line.substr(at);
    }
  }
  return "";
}

int main() {
  if (std::string(vexa::version()) != VEXA_VERSION_STRING) {
    std::printf("the library is %s, its headers %s\n", vexa::version(), VEXA_VERSION_STRING);
    return 1;
  }
  std::string path = vexa::definitionFilePath("");
  vexa::DefinitionCheck check = vexa::checkDefinition(path);
  if (!check.ok) {
    std::printf("%s: %s\n", path.c_str(), check.errorText.c_str());
    return 1;
  }
  std::printf("%s\n%s\n", path.c_str(), check.dump.substr(0, check.dump.find('\n')).c_str());
  // SDL's silent output exists everywhere.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string problem = vexa::VexaAudioPlayer::outputProblem("");
  std::printf("%s\n", problem.empty() ? loadedSoundModule().c_str() : problem.c_str());
  return 0;
}
