// The sound module's table (sound_module.h): the only symbol it exports.
#include "audio/sdl_audio.h"
#include "audio/sdl_sound.h"
#include "audio/sound_messages.h"
#include "audio/sound_module.h"

namespace vexa {
namespace {

// Opens the device with a callback that writes only silence and closes it again; the text left in
// error is the answer.
std::string outputProblem(const std::string& device) {
  SDL_AudioSpec desired{};
  desired.freq = 44100;
  desired.format = AUDIO_F32SYS;
  desired.channels = 2;
  desired.samples = 1024;
  desired.callback = [](void*, Uint8* stream, int length) { SDL_memset(stream, 0, length); };
  SDL_AudioSpec obtained{};
  std::string error;
  SDL_AudioDeviceID id = openSdlOutput(device, desired, obtained, error);
  if (id != 0) closeSdlOutput(id);
  return error;
}

// Filled by position, so the order must follow SoundModule's fields.
constexpr SoundModule kModule{&SdlSound::open, &sdlOutputNames, &outputProblem,
                              &setSoundMessageSink};

}  // namespace
}  // namespace vexa

// The name must equal kSoundModuleEntry, which the loader passes to dlsym; extern "C" keeps it
// unmangled.
extern "C" __attribute__((visibility("default"))) const vexa::SoundModule* vexaSoundModule2() {
  return &vexa::kModule;
}
