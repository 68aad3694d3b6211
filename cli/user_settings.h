// The user's settings file as the commands take it: a command reads it
// once, before it acts, and takes each setting that means something to it
// where its own command line is silent.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "cli/conversion_options.h"
#include "hosts/config/user_config.h"

namespace vexa::cli {

// The file's settings; none after printing which line cannot be used and
// why, with the usage status set.
std::optional<hosts::UserConfig> loadUserSettings(int& status);

// The commands that take setting `name`, as `config show` lists them.
const std::vector<std::string>& commandsTaking(const std::string& name);

// Each takes its setting only where the command line gave none.
// -o DIR: `folder` is "" when not given.
void takeOutputSetting(const hosts::UserConfig& settings, std::string& folder);
// --jobs N of `command`.
void takeJobsSetting(const hosts::UserConfig& settings, const CLI::App& command, int& jobs);
// --overwrite / --skip-existing.
void takeExistingSetting(const hosts::UserConfig& settings, bool& overwrite, bool& skipExisting);
// --quality, taken as a standing preference: a copied stream stays copied.
void takeQualitySetting(const hosts::UserConfig& settings, ConversionOptions& options);

}  // namespace vexa::cli
