#include "audio/sdl_audio.h"

#include <mutex>

#include "audio/sound_messages.h"

namespace vexa {
namespace {

std::mutex& sdlMutex() {
  static std::mutex mutex;
  return mutex;
}

// SDL keeps its error text in storage of the calling thread that it frees
// only for threads of its own; the player calls it from facade threads that
// come and go. Called once the error text has been copied.
struct ThreadStorageRelease {
  ~ThreadStorageRelease() { SDL_TLSCleanup(); }
};

// Each open output holds one reference on the audio subsystem, so SDL reads
// SDL_AUDIODRIVER again once every output is closed.
bool startAudio(std::string& error) {
  catchSoundMessages();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
  error = std::string("no sound output can be used (") + SDL_GetError() +
          "); check the sound system, or set SDL_AUDIODRIVER";
  return false;
}

}  // namespace

SDL_AudioDeviceID openSdlOutput(const std::string& device, const SDL_AudioSpec& desired,
                                SDL_AudioSpec& obtained, std::string& error) {
  std::lock_guard<std::mutex> guard(sdlMutex());
  ThreadStorageRelease release;
  if (!startAudio(error)) return 0;
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 0, &desired,
                                             &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (id == 0) {
    error = "the sound output " +
            (device.empty() ? std::string("(default)") : "\"" + device + "\"") +
            " cannot be opened (" + SDL_GetError() + ")";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  return id;
}

void closeSdlOutput(SDL_AudioDeviceID id) {
  std::lock_guard<std::mutex> guard(sdlMutex());
  ThreadStorageRelease release;
  SDL_CloseAudioDevice(id);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::vector<std::string> sdlOutputNames() {
  std::lock_guard<std::mutex> guard(sdlMutex());
  ThreadStorageRelease release;
  std::string error;
  std::vector<std::string> names;
  if (!startAudio(error)) return names;
  int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return names;
}

}  // namespace vexa
