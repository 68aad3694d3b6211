// The state behind VexaAudioPlayer, shared with the facades that convert
// for it (they keep it alive until their last delegate call has returned).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/observer_list.h"
#include "audio/sound.h"
#include "vexa/audio_player.h"
#include "vexa/converter_interface.h"

namespace vexa {

class VexaAudioPlayer::Impl : public std::enable_shared_from_this<VexaAudioPlayer::Impl> {
 public:
  explicit Impl(VexaAudioPlayer& owner) : observers(owner) {}

  void setVolume(double value);
  double volume();
  void setDevice(const std::string& name);
  void loadFile(const std::string& path);
  void loadFiles(const std::vector<std::string>& paths);
  void play();
  void pause();
  void stop();
  void seek(double seconds);
  double duration();
  double currentPosition();
  int state();
  bool isLoading();
  std::string errorString();
  std::vector<std::string> files();
  std::string audioFile();
  // Stops playing, ends a conversion under way and removes its file.
  void close();

  // The conversion chain's steps (player_conversion.cc); `load` names the
  // loadFile the chain works for.
  bool isCurrent(uint64_t load);
  void conversionStarted(uint64_t load, ConverterInterface& converter);
  // The chain's last step: `folder` holds its `file`, `failure` says why
  // there is none ("" when the conversion succeeded).
  void chainEnded(uint64_t load, const std::string& folder, const std::string& file,
                  const std::string& failure);
  // The chain's facade is gone, and with it the thread that ran its last
  // step: nothing of that conversion runs any more.
  void chainGone();

  ObserverList observers;

 private:
  // Leaves the current file for a new one; the caller holds mutex.
  void leaveCurrentFile();
  void openSound();                                              // caller holds mutex
  std::unique_ptr<Sound> openSoundFor(const std::string& path);  // caller holds mutex

  // A leaf lock: a facade may go, and say so, while mutex is held.
  std::mutex chainsMutex;
  std::condition_variable chainsChanged;
  int chainsRunning = 0;  // GUARDED_BY(chainsMutex): chains whose facade has not gone

  std::mutex mutex;
  // State below is guarded by mutex.
  std::vector<std::string> files_;
  bool bCanPlayOriginal = false;
  std::string audioFile_;
  std::unique_ptr<Sound> player;
  bool bPlayWhenLoaded = false;
  bool bLoading = false;
  double volume_ = 1.0;
  std::string device;
  std::string error;
  uint64_t currentLoad = 0;                     // counts loads: a chain of an earlier one is stale
  std::string convertedFolder;                  // holds the converted file being played
  std::weak_ptr<ConverterInterface> converter;  // of the current load's chain
  bool closed = false;
};

// Why `path` is no file that can be opened; "" when it is one.
std::string unreadableReason(const std::string& path);

}  // namespace vexa
