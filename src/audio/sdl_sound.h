// A Sound decoded with FFmpeg's libraries and played through SDL, whose
// audio thread pulls the samples. Part of the sound module.
//
// Thread-safety: every operation may be called from any thread; the state
// below is guarded by one lock, which SDL's audio thread also takes.
#pragma once

#include <SDL.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "audio/audio_decoder.h"
#include "audio/sound.h"

namespace vexa {

class SdlSound final : public Sound {
 public:
  // `path` opened for playing on `device` ("" the default), stopped at
  // position 0. Null with `error` set when the file cannot be decoded or the
  // output cannot be opened.
  static std::unique_ptr<Sound> open(const std::string& path, const std::string& device,
                                     FinishHandler onFinish, std::string& error);
  ~SdlSound() override;
  SdlSound(const SdlSound&) = delete;
  SdlSound& operator=(const SdlSound&) = delete;

  void setVolume(float volume) override;
  void play() override;
  void pause() override;
  void stop() override;
  void seek(double seconds) override;
  double currentTime() override;
  double duration() const override { return duration_; }
  bool isPlaying() override;

 private:
  SdlSound() = default;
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
