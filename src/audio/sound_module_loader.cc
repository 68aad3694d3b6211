#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>

#include "audio/sound_module.h"
#include "base/build_paths.h"
#include "base/diagnostics.h"
#include "base/own_location.h"

namespace vexa {
namespace {

struct Loaded {
  const SoundModule* module = nullptr;
  std::string error;
};

// In the library's private folder beside it (where it is installed); in
// the build tree only for code that runs from the build tree.
std::vector<std::string> candidates() {
  std::vector<std::string> paths;
  if (std::string self = ownFile(); !self.empty()) {
    paths.push_back(
        (std::filesystem::path(self).parent_path() / kSoundModuleFolder / kSoundModuleFile)
            .string());
  }
  if (runsFromBuildTree())
    paths.push_back(std::string(VEXA_BUILD_MODULE_DIR) + "/" + kSoundModuleFile);
  return paths;
}

Loaded load() {
  Loaded loaded;
  std::string looked;
  for (const std::string& path : candidates()) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
      looked += (looked.empty() ? "" : ", ") + path;
      continue;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      loaded.error = ::dlerror();
      return loaded;
    }
    auto entry = reinterpret_cast<SoundModuleEntry>(::dlsym(handle, kSoundModuleEntry));
    if (!entry) {
      loaded.error = path + " is no sound module of this version; reinstall vexa";
      return loaded;
    }
    loaded.module = entry();
    // The sound system's complaints are diagnostics: shown where the host
    // shows those, not on its terminal regardless.
    loaded.module->setMessageSink([](const char* line) { diagWrite(line); });
    return loaded;
  }
  loaded.error =
      std::string(kSoundModuleFile) + " is missing (looked for " + looked + "); reinstall vexa";
  return loaded;
}

}  // namespace

const SoundModule* soundModule(std::string& error) {
  // Never destroyed: a player's thread may still ask while the process exits.
  static const Loaded* loaded = new Loaded(load());
  if (!loaded->module) error = "sound cannot be played: " + loaded->error;
  return loaded->module;
}

}  // namespace vexa
