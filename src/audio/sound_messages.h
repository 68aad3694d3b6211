// ALSA's library prints its complaints (no sound card, an unknown PCM)
// straight to standard error unless a handler of its own is set, and SDL
// logs there too: a host could not keep them off its terminal. The sound
// module sets handlers that hand each line to a sink the library gives,
// its diagnostics. Part of the sound module.
#pragma once

namespace vexa {

using SoundMessageSink = void (*)(const char* line);

// Where ALSA's and SDL's lines go from now on; null drops them.
void setSoundMessageSink(SoundMessageSink sink);

// Sets the handlers, once: SDL's, and ALSA's before SDL loads ALSA's
// library (the same library then, so the handler holds; nothing when ALSA
// is not installed).
void catchSoundMessages();

}  // namespace vexa
