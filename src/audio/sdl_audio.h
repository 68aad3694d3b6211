// SDL's audio subsystem, shared by every sound of the process: SDL may be
// set up and torn down from one thread at a time only, so every use goes
// through here.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

namespace vexa {

// Opens the output `device` ("" the default) with `desired` and starts
// SDL's audio thread, paused. Answers 0 and sets `error` on failure.
SDL_AudioDeviceID openSdlOutput(const std::string& device, const SDL_AudioSpec& desired,
                                SDL_AudioSpec& obtained, std::string& error);
// Closes an output made by openSdlOutput; its callback has returned for the
// last time when this returns.
void closeSdlOutput(SDL_AudioDeviceID id);
// Names of the outputs SDL lists; empty when its audio cannot start.
std::vector<std::string> sdlOutputNames();

}  // namespace vexa
