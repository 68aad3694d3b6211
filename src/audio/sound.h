// One media file open for playing on a sound output: decoded as it plays
// (never loaded whole), with volume, play, pause, stop, position and an
// end-of-play callback. SDL's audio thread pulls the samples.
//
// Thread-safety: every operation may be called from any thread; the state
// below is guarded by one lock, which SDL's audio thread also takes.
#pragma once

#include <SDL.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audio/audio_decoder.h"

namespace vexa {

class Sound {
 public:
  // Called on SDL's audio thread once the last sample has been handed to
  // the output; it must only take note, never block or call the sound.
  using FinishHandler = std::function<void()>;

  // `path` opened for playing on `device` ("" the default), stopped at
  // position 0. Null with `error` set when the file cannot be decoded or the
  // output cannot be opened.
  static std::unique_ptr<Sound> open(const std::string& path, const std::string& device,
                                     FinishHandler onFinish, std::string& error);
  // Stops the output; no callback runs once this has returned.
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  void setVolume(float volume);
  void play();
  void pause();
  void stop();
  double currentTime();
  double duration() const { return duration_; }
  bool isPlaying();

 private:
  Sound() = default;
  static void fill(void* self, Uint8* stream, int length);
  void fill(float* out, int frames);

  SDL_AudioDeviceID output = 0;
  int rate = 0;
  double duration_ = 0.0;
  FinishHandler onFinish;
  std::atomic<bool> outputStarted{false};  // SDL's thread has been unpaused

  std::mutex mutex;
  // State below is guarded by mutex.
  std::unique_ptr<AudioDecoder> decoder;
  float volume = 1.0f;
  bool playing = false;
  bool drained = false;      // the decoder is done; the last samples are at the output
  bool needsRewind = false;  // the decoder is not at the first sample
  long long framesPlayed = 0;
};

}  // namespace vexa
