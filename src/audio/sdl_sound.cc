/*
 * Plays a file by letting SDL's audio thread pull samples from an AudioDecoder through fill(). The
 * control methods mostly change flags and the frame count under mutex, and fill() acts on them at
 * its next buffer. Pausing and stopping leave the SDL output running on silence. The end of the
 * file is noticed in fill(), which resets the sound for another play() and then calls the finish
 * handler.
 */
#include "audio/sdl_sound.h"

#include <algorithm>

#include "audio/sdl_audio.h"

namespace vexa {
namespace {

// About 23 ms at 44.1 kHz: short enough to start quickly, long enough for
// the audio thread to wake rarely.
constexpr Uint16 kOutputFrames = 1024;

}  // namespace

std::unique_ptr<Sound> SdlSound::open(const std::string& path, const std::string& device,
                                      FinishHandler onFinish, std::string& error) {
  std::unique_ptr<AudioDecoder> decoder = AudioDecoder::open(path, error);
  if (!decoder) return nullptr;
  std::unique_ptr<SdlSound> sound(new SdlSound);
  sound->onFinish = std::move(onFinish);
  sound->duration_ = decoder->duration();
  SDL_AudioSpec desired{};
  desired.freq = decoder->sourceRate();
  desired.format = AUDIO_F32SYS;
  desired.channels = AudioDecoder::kChannels;
  desired.samples = kOutputFrames;
  desired.callback = &SdlSound::fill;
  desired.userdata = sound.get();
  SDL_AudioSpec obtained{};
  // The decoder is in place before SDL's thread can call back.
  sound->decoder = std::move(decoder);
  sound->output = openSdlOutput(device, desired, obtained, error);
  if (sound->output == 0) return nullptr;
  sound->rate = obtained.freq;
  // SDL may grant another rate than the one asked for, so the resampler is made for the obtained
  // one. The output is still paused here.
  if (!sound->decoder->setOutputRate(obtained.freq, error)) return nullptr;
  return sound;
}

SdlSound::~SdlSound() {
  if (output != 0) closeSdlOutput(output);
}

void SdlSound::setVolume(float value) {
  std::lock_guard<std::mutex> guard(mutex);
  volume = std::clamp(value, 0.0f, 1.0f);
}

void SdlSound::play() {
  {
    std::lock_guard<std::mutex> guard(mutex);
    // stop() only marks the rewind; the file is repositioned here, when playing starts again.
    if (needsRewind) decoder->rewind();
    needsRewind = false;
    drained = false;
    playing = true;
  }
  // Outside the lock: SDL holds its own lock while it calls fill, which
  // takes ours.
  if (!outputStarted.exchange(true)) SDL_PauseAudioDevice(output, 0);
}

void SdlSound::pause() {
  std::lock_guard<std::mutex> guard(mutex);
  playing = false;
}

void SdlSound::stop() {
  std::lock_guard<std::mutex> guard(mutex);
  playing = false;
  framesPlayed = 0;
  needsRewind = true;
}

void SdlSound::seek(double seconds) {
  std::lock_guard<std::mutex> guard(mutex);
  double to = std::clamp(seconds, 0.0, duration_ > 0 ? duration_ : seconds);
  decoder->seek(to);
  needsRewind = false;
  drained = false;
  // The position counts output frames: 2.5 s at 48000 Hz is 120000.
  framesPlayed = static_cast<long long>(to * rate);
}

double SdlSound::currentTime() {
  std::lock_guard<std::mutex> guard(mutex);
  return rate > 0 ? static_cast<double>(framesPlayed) / rate : 0.0;
}

bool SdlSound::isPlaying() {
  std::lock_guard<std::mutex> guard(mutex);
  return playing;
}

void SdlSound::fill(void* self, Uint8* stream, int length) {
  // SDL gives the length in bytes; a stereo float frame takes 8, so 8192 bytes are 1024 frames.
  static_cast<SdlSound*>(self)->fill(
      reinterpret_cast<float*>(stream),
      length / static_cast<int>(sizeof(float) * AudioDecoder::kChannels));
}

void SdlSound::fill(float* out, int frames) {
  int made = 0;
  bool finishedNow = false;
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (playing && drained) {
      // The previous buffer held the last samples and has been taken.
      finishedNow = true;
    } else if (playing) {
      made = decoder->read(out, frames);
      for (int i = 0; i < made * AudioDecoder::kChannels; ++i) out[i] *= volume;
      framesPlayed += made;
      // If 300 of 1024 frames come, the rest is silence and the finish waits for the next call,
      // when this buffer has been taken. With none at all it finishes right away.
      if (made < frames) drained = true;
      finishedNow = made == 0;
    }
    if (finishedNow) {
      playing = false;
      drained = false;
      needsRewind = true;
      framesPlayed = 0;
    }
  }
  std::fill(out + made * AudioDecoder::kChannels, out + frames * AudioDecoder::kChannels, 0.0f);
  // Called after mutex is released, so a handler that asks this sound for its state does not
  // deadlock.
  if (finishedNow && onFinish) onFinish();
}

}  // namespace vexa
