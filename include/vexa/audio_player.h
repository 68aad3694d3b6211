// VexaAudioPlayer: plays a media file for preview.
//
// A file whose extension is mp3, m4a, wav, caf, mov, m4v or alac (any case)
// is played as it is: decoded while it plays, never loaded whole. Any other
// file is first converted through a ConverterInterface (this player being
// its delegate) for the destination "wav", two channels, at most 600
// seconds, into a file of this player's own in the private temporary
// folder; that file is played and removed when the player loads another
// file or is destroyed. While the conversion runs the player is loading:
// play() then only records a request, carried out once the file is ready.
//
// State (state()): 0 stopped (not playing, position 0), 1 playing, 2
// paused (not playing, position above 0), 3 loading or nothing to play.
// When a load has failed, state() stays 3 and errorString() says why.
//
// Notifications: observers added with addObserver are called with the
// player. kPlayFinished is posted once each time a sound has played to its
// end (also when decoding stops early at a damaged part); the sound is then
// stopped at position 0. kLoadFinished is posted when a conversion started
// by loadFile has ended, ready or failed. Observers are called on a thread
// of the player's own, one call at a time, with no lock of the player held:
// they may call any operation of the player except its destructor.
//
// Thread-safety: every operation may be called from any thread. The
// destructor stops playing, cancels a conversion under way and waits for
// it to end, so that nothing is left in the temporary folder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vexa/export.h"

namespace vexa {

class VEXA_EXPORT VexaAudioPlayer {
 public:
  static constexpr const char* kPlayFinished = "PlayFinished";
  static constexpr const char* kLoadFinished = "LoadFinished";

  using Observer = std::function<void(VexaAudioPlayer& player)>;

  // Nothing loaded, volume 1.0, the default sound output.
  VexaAudioPlayer();
  ~VexaAudioPlayer();
  VexaAudioPlayer(const VexaAudioPlayer&) = delete;
  VexaAudioPlayer& operator=(const VexaAudioPlayer&) = delete;

  // 0 (silent) to 1 (as recorded); the current sound takes it at once.
  void setVolume(double volume);
  double volume();
  // The sound output by name (one of outputDevices()); "" the default.
  // Used by sounds opened from now on.
  void setDevice(const std::string& name);

  // True when the extension of `path` is one of the seven played directly.
  static bool canPlayDirect(const std::string& path);

  // Replaces the current file by `path`: opens it for playing, or starts
  // its conversion. Any pending play request is dropped.
  void loadFile(const std::string& path);
  // Replaces the current file by the first of `paths`, played directly
  // whatever its extension; the others are only remembered (files()).
  void loadFiles(const std::vector<std::string>& paths);

  // Starts or resumes playing; while loading, plays once loaded.
  void play();
  // Pauses; while loading, drops a pending play request.
  void pause();
  // Stops and goes back to position 0; while loading, drops a pending play
  // request.
  void stop();
  // Moves to `seconds` (held to 0 .. duration()), to the sample, playing or
  // paused as before; at the end, a playing sound finishes. Ignored while
  // loading or without a sound.
  void seek(double seconds);

  // Seconds; 1.0 while loading or without a sound.
  double duration();
  // Seconds played; 0.0 while loading or without a sound.
  double currentPosition();
  int state();
  // True while a conversion for the current file is under way.
  bool isLoading();
  // Why the current file cannot be played; "" when nothing has failed.
  std::string errorString();

  // The paths last given to loadFile or loadFiles.
  std::vector<std::string> files();
  // The file that is (or will be) played: the given one or its conversion.
  std::string audioFile();

  // Adds an observer of `notification`; answers a handle for removeObserver.
  int addObserver(const std::string& notification, Observer observer);
  // Once this returns the observer is not running (unless it is the caller)
  // and is never called again.
  void removeObserver(int handle);

  // Names of the sound outputs the system offers (may be empty when only a
  // default output exists).
  static std::vector<std::string> outputDevices();
  // "" when the output `device` ("" the default) can be opened; otherwise
  // why not.
  static std::string outputProblem(const std::string& device);

  class Impl;

 private:
  std::shared_ptr<Impl> impl;
};

}  // namespace vexa
