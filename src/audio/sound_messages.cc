#include "audio/sound_messages.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace vexa {
namespace {

// ALSA's snd_lib_error_handler_t, declared here so the module needs no
// ALSA headers at build time.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* format, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler handler);

std::atomic<SoundMessageSink> gSink{nullptr};

// Says what ALSA's own handler says, in the same form.
void onAlsaMessage(const char* file, int line, const char* function, int err, const char* format,
                   ...) {
  SoundMessageSink sink = gSink.load();
  if (!sink) return;
  char message[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  char text[1400];
  std::snprintf(text, sizeof text, "ALSA lib %s:%d:(%s) %s%s%s\n", file, line, function, message,
                err ? ": " : "", err ? std::strerror(err < 0 ? -err : err) : "");
  sink(text);
}

void onSdlMessage(void*, int, SDL_LogPriority, const char* message) {
  SoundMessageSink sink = gSink.load();
  if (!sink) return;
  sink(("SDL: " + std::string(message) + "\n").c_str());
}

}  // namespace

void setSoundMessageSink(SoundMessageSink sink) { gSink = sink; }

void catchSoundMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    SDL_LogSetOutputFunction(&onSdlMessage, nullptr);
    // Kept loaded for the life of the process, as SDL keeps it.
    void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    auto set = reinterpret_cast<SetAlsaErrorHandler>(::dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(&onAlsaMessage);
  });
}

}  // namespace vexa
