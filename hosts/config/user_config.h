// The user's standing settings: $XDG_CONFIG_HOME/vexaconverter/config
// (~/.config when XDG_CONFIG_HOME is unset), lines of "NAME = VALUE", "#"
// starting a comment, blank lines ignored:
//
//   output = ~/Videos/converted   # -o when none is given
//   jobs = 2                      # --jobs
//   existing = skip               # refuse | skip | overwrite an existing output
//   quality = high                # --quality; a copied stream stays copied
//
// The command line wins over the file, the file over the built-in default.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexa::hosts {

// One setting in force and where it comes from.
struct Setting {
  std::string value;
  std::string origin;  // "PATH line N", "the command line" or "the default"
};

struct UserConfig {
  std::string path;                         // the file read, or that would be read
  bool found = false;                       // it exists
  std::map<std::string, Setting> settings;  // by name, only those the file sets
};

// The names a file may set, in the order `config show` lists them.
const std::vector<std::string>& configNames();

// The file the environment names (XDG_CONFIG_HOME, else HOME).
std::string userConfigPath();

// Reads `path`; a missing file is an empty configuration. None, with
// `problem` naming the file and line ("PATH line 3: unknown setting
// 'qualty' (known: output, jobs, existing, quality)"), when a line is not a
// setting or its value is not one the setting takes.
std::optional<UserConfig> readUserConfig(const std::string& path, std::string& problem);

// The setting `name` in force: `given` from the command line when set, else
// the file's, else `fallback` as the default.
Setting settingInForce(const UserConfig& config, const std::string& name,
                       const std::optional<std::string>& given, const std::string& fallback);

}  // namespace vexa::hosts
