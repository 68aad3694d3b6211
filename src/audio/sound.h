// One media file open for playing on a sound output: decoded as it plays
// (never loaded whole), with volume, play, pause, stop, seek, position and an
// end-of-play callback. Sounds are made by the sound module (sound_module.h).
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <functional>

namespace vexa {

class Sound {
 public:
  // Called on the output's own thread once the last sample has been handed
  // to the output; it must only take note, never block or call the sound.
  using FinishHandler = std::function<void()>;

  // Stops the output; no callback runs once this has returned.
  virtual ~Sound() = default;

  virtual void setVolume(float volume) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  // To `seconds` (0 to duration()), playing or not as before.
  virtual void seek(double seconds) = 0;
  virtual double currentTime() = 0;
  virtual double duration() const = 0;
  virtual bool isPlaying() = 0;
};

}  // namespace vexa
