// Playing sound needs FFmpeg's decoders and SDL, some 150 libraries that
// take about 40 ms of CPU to load. They live in a module of their own that
// the player loads on first use, so that a program that never plays (every
// conversion, every `vexa info`) does not pay for them at each start.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/sound.h"

namespace vexa {

struct SoundModule {
  // `path` opened for playing on `device` ("" the default), stopped at
  // position 0. Null with `error` set when the file cannot be decoded or the
  // output cannot be opened.
  std::unique_ptr<Sound> (*open)(const std::string& path, const std::string& device,
                                 Sound::FinishHandler onFinish, std::string& error);
  // Names of the outputs the system lists; empty when its audio cannot start.
  std::vector<std::string> (*outputNames)();
  // "" when the output `device` ("" the default) can be opened; otherwise why not.
  std::string (*outputProblem)(const std::string& device);
  // Where the sound system's own messages go (null: nowhere); set before
  // any other use.
  void (*setMessageSink)(void (*sink)(const char* line));
};

// The file the module is built as, and the function it answers its table by.
inline constexpr const char* kSoundModuleFile = "libvexaconverter-sound.so";
// The installed module's folder, below the library's own: hosts cannot
// link it by accident there.
inline constexpr const char* kSoundModuleFolder = "vexaconverter";
// Named for the table's layout: a module of another layout is not found.
inline constexpr const char* kSoundModuleEntry = "vexaSoundModule2";
using SoundModuleEntry = const SoundModule* (*)();

// The module, loaded on the first call and kept for the life of the process
// (its output threads may outlive any one player). Null with `error` saying
// why when it cannot be loaded.
const SoundModule* soundModule(std::string& error);

}  // namespace vexa
