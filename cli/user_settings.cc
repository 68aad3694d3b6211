/*
 * Reads the settings file and fills in what the command line left open. loadUserSettings gives the
 * parsed settings or sets the usage status, and the take functions then look up one name each
 * through value(). A setting the file lacks leaves the caller's variable untouched, so calling
 * them in any order gives the same result.
 */
#include "cli/user_settings.h"

#include <cstdlib>
#include <map>

#include "cli/command.h"
#include "cli/exit_status.h"

namespace vexa::cli {
namespace {

const std::string* value(const hosts::UserConfig& settings, const std::string& name) {
  auto found = settings.settings.find(name);
  return found == settings.settings.end() ? nullptr : &found->second.value;
}

}  // namespace

std::optional<hosts::UserConfig> loadUserSettings(int& status) {
  std::string problem;
  std::optional<hosts::UserConfig> settings =
      hosts::readUserConfig(hosts::userConfigPath(), problem);
  if (!settings) {
    printError(problem);
    status = ExitUsage;
  }
  return settings;
}

// The map is allocated once and never destroyed, so references to its lists hold until the process
// ends. An unknown name gets a shared empty list, not an error.
const std::vector<std::string>& commandsTaking(const std::string& name) {
  // serve takes them through the jobs it adds and the plans it shows.
  static const auto& commands = *new const std::map<std::string, std::vector<std::string>>{
      {"output", {"convert", "match", "queue add", "watch", "thumbnail", "serve"}},
      {"jobs", {"convert", "watch", "worker", "serve"}},
      {"existing", {"convert", "queue add", "watch", "thumbnail", "serve"}},
      {"quality", {"convert", "match", "queue add", "watch", "serve"}},
  };
  static const std::vector<std::string> none;
  auto found = commands.find(name);
  return found == commands.end() ? none : found->second;
}

void takeOutputSetting(const hosts::UserConfig& settings, std::string& folder) {
  if (const std::string* output = value(settings, "output"); output && folder.empty()) {
    folder = *output;
  }
}

void takeJobsSetting(const hosts::UserConfig& settings, const CLI::App& command, int& jobs) {
  // The count decides, not the value: `jobs` already holds a default, so 1 could mean either "not
  // given" or `--jobs 1`. The command must have registered --jobs, because CLI11 throws on
  // counting an unknown option.
  if (const std::string* given = value(settings, "jobs"); given && command.count("--jobs") == 0) {
    jobs = std::atoi(given->c_str());
  }
}

void takeExistingSetting(const hosts::UserConfig& settings, bool& overwrite, bool& skipExisting) {
  // Either flag on the command line outranks the setting, so the file can't turn on the opposite
  // choice beside it. A value other than the two compared here leaves both false.
  if (const std::string* existing = value(settings, "existing");
      existing && !overwrite && !skipExisting) {
    overwrite = *existing == "overwrite";
    skipExisting = *existing == "skip";
  }
}

void takeQualitySetting(const hosts::UserConfig& settings, ConversionOptions& options) {
  if (const std::string* quality = value(settings, "quality");
      quality && options.quality.empty() && options.standingQuality.empty()) {
    options.standingQuality = *quality;
  }
}

}  // namespace vexa::cli
