// VexaAudioPlayer and the state behind it.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "audio/audio_player_impl.h"
#include "audio/player_conversion.h"
#include "audio/sound_module.h"
#include "base/file_look.h"

namespace vexa {
namespace {

// Lower case and without the dot, the form canPlayDirect() brings an extension to before
// comparing.
constexpr const char* kDirectExtensions[] = {"mp3", "m4a", "wav", "caf", "mov", "m4v", "alac"};

// An empty name means there is no converted file. The error_code overload keeps a failed removal
// from throwing into the player.
void removeFolder(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

std::string unreadableReason(const std::string& path) {
  FileLook look = lookAtFile(path);  // a FIFO must not hang the player
  if (look.error) return std::strerror(look.error);
  // A folder is not a regular file either, so it is tested first to get its own message.
  if (look.folder) return "is a folder, not a media file";
  if (!look.regular) return "is not a regular file";
  if (look.size == 0) return "the file is empty";
  return "";
}

// --- Impl: host operations ------------------------------------------------

void VexaAudioPlayer::Impl::setVolume(double value) {
  std::lock_guard<std::mutex> guard(mutex);
  // Kept even without a sound, because openSoundFor() gives it to the next one. A value of 1.7 is
  // stored as 1.0.
  volume_ = std::clamp(value, 0.0, 1.0);
  if (player) player->setVolume(static_cast<float>(volume_));
}

double VexaAudioPlayer::Impl::volume() {
  std::lock_guard<std::mutex> guard(mutex);
  return volume_;
}

void VexaAudioPlayer::Impl::setDevice(const std::string& name) {
  std::lock_guard<std::mutex> guard(mutex);
  // Read when a sound is opened, so a sound that already exists stays on its output.
  device = name;
}

void VexaAudioPlayer::Impl::leaveCurrentFile() {
  // Makes the chain of the previous load stale: its later steps compare their number with this one
  // and leave the player's state alone.
  ++currentLoad;
  if (std::shared_ptr<ConverterInterface> running = converter.lock()) running->cancelConversion();
  converter.reset();
  // The sound goes before the folder, since it may still be reading the converted file in there.
  player.reset();
  removeFolder(convertedFolder);
  convertedFolder.clear();
  bPlayWhenLoaded = false;
  bLoading = false;
  error.clear();
}

// On failure the result is null and error says why. The file is checked before the sound module
// gets the path, so a folder or an empty file is reported by its own reason.
std::unique_ptr<Sound> VexaAudioPlayer::Impl::openSoundFor(const std::string& path) {
  if (std::string reason = unreadableReason(path); !reason.empty()) {
    error = reason;
    return nullptr;
  }
  const SoundModule* module = soundModule(error);
  if (!module) return nullptr;
  // The finish is posted from the output's thread, which the sound stops
  // before this object goes.
  std::unique_ptr<Sound> sound = module->open(
      path, device, [this] { observers.post(kPlayFinished); }, error);
  // A new sound knows nothing of earlier setVolume() calls, so the remembered volume is applied
  // before it can play.
  if (sound) sound->setVolume(static_cast<float>(volume_));
  return sound;
}

// A file with a listed extension is opened before this returns; another goes through a conversion
// that ends in chainEnded(), with bLoading set until then.
void VexaAudioPlayer::Impl::loadFile(const std::string& path) {
  std::shared_ptr<ConverterInterface> facade;
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (closed) return;
    leaveCurrentFile();
    files_ = {path};
    audioFile_ = path;
    bCanPlayOriginal = VexaAudioPlayer::canPlayDirect(path);
    if (bCanPlayOriginal) {
      player = openSoundFor(path);
      return;
    }
    // Checked here so that an unreadable file fails at once, with no chain started and bLoading
    // still false.
    if (std::string reason = unreadableReason(path); !reason.empty()) {
      error = reason;
      return;
    }
    bLoading = true;
    {
      std::lock_guard<std::mutex> chains(chainsMutex);
      // Counted before the PlayerConversion exists, because its destructor counts down through
      // chainGone().
      ++chainsRunning;
    }
    facade = ConverterInterface::create(
        std::make_shared<PlayerConversion>(shared_from_this(), currentLoad));
    converter = facade;
  }
  // Called with mutex released, since the chain's steps lock it. The member converter is only a
  // weak reference, so the local pointer keeps the facade alive up to this call.
  facade->startRead(path);
}

// Only the first path is opened; the list is kept for files(). No conversion is started here,
// whatever the extension, so a file the sound module refuses leaves its reason in error.
void VexaAudioPlayer::Impl::loadFiles(const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> guard(mutex);
  if (closed) return;
  leaveCurrentFile();
  files_ = paths;
  audioFile_ = paths.empty() ? "" : paths.front();
  bCanPlayOriginal = true;
  if (paths.empty()) {
    error = "no file to play";
    return;
  }
  player = openSoundFor(audioFile_);
}

void VexaAudioPlayer::Impl::play() {
  std::lock_guard<std::mutex> guard(mutex);
  if (bLoading || !player) {
    // During a conversion there is no sound to start yet; chainEnded() carries out the request
    // once the converted file is open.
    bPlayWhenLoaded = true;
  } else {
    player->play();
  }
}

void VexaAudioPlayer::Impl::pause() {
  std::lock_guard<std::mutex> guard(mutex);
  if (bLoading) {
    // Withdraws an earlier play(): after play() and pause() during a conversion, the file loads
    // without starting.
    bPlayWhenLoaded = false;
  } else if (player) {
    player->pause();
  }
}

void VexaAudioPlayer::Impl::stop() {
  std::lock_guard<std::mutex> guard(mutex);
  if (bLoading) {
    bPlayWhenLoaded = false;
  } else if (player) {
    player->stop();
  }
}

void VexaAudioPlayer::Impl::seek(double seconds) {
  std::lock_guard<std::mutex> guard(mutex);
  // A seek during loading is dropped, not remembered as play() is.
  if (!bLoading && player) player->seek(seconds);
}

double VexaAudioPlayer::Impl::duration() {
  std::lock_guard<std::mutex> guard(mutex);
  return bLoading || !player ? 1.0 : player->duration();
}

double VexaAudioPlayer::Impl::currentPosition() {
  std::lock_guard<std::mutex> guard(mutex);
  return bLoading || !player ? 0.0 : player->currentTime();
}

// Answers 3 while loading or without a sound, 1 while playing, 0 when halted at the start and 2
// when halted further on. The exact comparison with 0.0 works for SdlSound, whose stop() sets its
// frame count to 0.
int VexaAudioPlayer::Impl::state() {
  std::lock_guard<std::mutex> guard(mutex);
  if (bLoading || !player) return 3;
  if (player->isPlaying()) return 1;
  return player->currentTime() == 0.0 ? 0 : 2;
}

bool VexaAudioPlayer::Impl::isLoading() {
  std::lock_guard<std::mutex> guard(mutex);
  return bLoading;
}

std::string VexaAudioPlayer::Impl::errorString() {
  std::lock_guard<std::mutex> guard(mutex);
  return error;
}

std::vector<std::string> VexaAudioPlayer::Impl::files() {
  std::lock_guard<std::mutex> guard(mutex);
  return files_;
}

// The path given to the load at first; for a conversion it changes to the output file once
// conversionStarted() has run.
std::string VexaAudioPlayer::Impl::audioFile() {
  std::lock_guard<std::mutex> guard(mutex);
  return audioFile_;
}

void VexaAudioPlayer::Impl::close() {
  {
    std::lock_guard<std::mutex> guard(mutex);
    // Set under the same lock as the cleanup, so a later load returns at once and no chain step
    // counts as current.
    closed = true;
    leaveCurrentFile();
  }
  // A cancelled conversion ends quickly; its last step removes its file.
  // Waiting for its facade to go, not only for that step, means no facade
  // thread of this player outlives it (nor the process's static objects).
  {
    // mutex is free by now: the remaining steps of the chain need it, and waiting with it held
    // would deadlock. Without a running chain the wait ends immediately.
    std::unique_lock<std::mutex> chains(chainsMutex);
    chainsChanged.wait(chains, [&] { return chainsRunning == 0; });
  }
  // Comes last, when the sound and the chains that could post are gone.
  observers.shutdown();
}

// --- Impl: the conversion chain's steps -------------------------------------

bool VexaAudioPlayer::Impl::isCurrent(uint64_t load) {
  // The answer can be outdated as soon as the lock is released, so the steps that change state
  // compare the load again under their own lock.
  std::lock_guard<std::mutex> guard(mutex);
  return load == currentLoad && !closed;
}

void VexaAudioPlayer::Impl::conversionStarted(uint64_t load, ConverterInterface& running) {
  std::lock_guard<std::mutex> guard(mutex);
  if (load == currentLoad && !closed) {
    audioFile_ = running.getFinalFile();
  } else {
    // A new load came while this one was starting: its cancel found no
    // conversion yet.
    running.cancelConversion();
  }
}

// Decides who owns the folder. A current, successful chain hands it to convertedFolder, to be
// removed when the file is left; a stale or failed one has it removed here. If load 4 ends after
// loadFile() has moved currentLoad to 5, only its folder is touched.
void VexaAudioPlayer::Impl::chainEnded(uint64_t load, const std::string& folder,
                                       const std::string& file, const std::string& failure) {
  bool current = false;
  {
    std::lock_guard<std::mutex> guard(mutex);
    current = load == currentLoad && !closed;
    if (current) {
      bLoading = false;
      converter.reset();
      if (!failure.empty()) {
        error = failure;
      } else {
        convertedFolder = folder;
        audioFile_ = file;
        player = openSoundFor(file);
        if (player && bPlayWhenLoaded) player->play();
      }
      bPlayWhenLoaded = false;
    }
    if (!current || !failure.empty()) removeFolder(folder);
  }
  // Posted for failures too, so an observer has to read errorString() to learn how the load ended.
  if (current) observers.post(kLoadFinished);
}

void VexaAudioPlayer::Impl::chainGone() {
  std::lock_guard<std::mutex> chains(chainsMutex);
  --chainsRunning;
  chainsChanged.notify_all();
}

// --- The public class -------------------------------------------------------

VexaAudioPlayer::VexaAudioPlayer() : impl(std::make_shared<Impl>(*this)) {}
// Dropping impl alone would not end a conversion, since its delegate shares ownership; close()
// cancels it and waits.
VexaAudioPlayer::~VexaAudioPlayer() { impl->close(); }

void VexaAudioPlayer::setVolume(double value) { impl->setVolume(value); }
double VexaAudioPlayer::volume() { return impl->volume(); }
void VexaAudioPlayer::setDevice(const std::string& name) { impl->setDevice(name); }

// Goes by the name alone: "Song.MP3" becomes "mp3" and is found, while "song.flac" is not. A file
// named just ".mp3" has no extension for std::filesystem and gives false.
bool VexaAudioPlayer::canPlayDirect(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (ext.empty()) return false;
  ext.erase(0, 1);
  // The lambda takes unsigned char because tolower is undefined for negative values, which
  // non-ASCII bytes are where char is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(std::begin(kDirectExtensions), std::end(kDirectExtensions), ext) !=
         std::end(kDirectExtensions);
}

void VexaAudioPlayer::loadFile(const std::string& path) { impl->loadFile(path); }
void VexaAudioPlayer::loadFiles(const std::vector<std::string>& paths) { impl->loadFiles(paths); }
void VexaAudioPlayer::play() { impl->play(); }
void VexaAudioPlayer::pause() { impl->pause(); }
void VexaAudioPlayer::seek(double seconds) { impl->seek(seconds); }
void VexaAudioPlayer::stop() { impl->stop(); }
double VexaAudioPlayer::duration() { return impl->duration(); }
double VexaAudioPlayer::currentPosition() { return impl->currentPosition(); }
int VexaAudioPlayer::state() { return impl->state(); }
bool VexaAudioPlayer::isLoading() { return impl->isLoading(); }
std::string VexaAudioPlayer::errorString() { return impl->errorString(); }
std::vector<std::string> VexaAudioPlayer::files() { return impl->files(); }
std::string VexaAudioPlayer::audioFile() { return impl->audioFile(); }

int VexaAudioPlayer::addObserver(const std::string& notification, Observer observer) {
  return impl->observers.add(notification, std::move(observer));
}
void VexaAudioPlayer::removeObserver(int handle) { impl->observers.remove(handle); }

std::vector<std::string> VexaAudioPlayer::outputDevices() {
  std::string error;
  const SoundModule* module = soundModule(error);
  return module ? module->outputNames() : std::vector<std::string>();
}

std::string VexaAudioPlayer::outputProblem(const std::string& device) {
  std::string error;
  const SoundModule* module = soundModule(error);
  // If the sound module cannot be had, the reason for that is the answer.
  return module ? module->outputProblem(device) : error;
}

}  // namespace vexa
