// vexa config show: the settings the commands use when their command line
// does not give them, where each comes from (the config file's line, or the
// built-in default) and which commands take it.
#include <cstdio>

#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/user_settings.h"
#include "hosts/config/user_config.h"

namespace vexa::cli {
namespace {

// What each setting is without the file or the command line.
std::string builtInDefault(const std::string& name) {
  if (name == "output") return "the source's folder";
  if (name == "jobs") return "1";
  if (name == "existing") return "refuse";
  return "the destination's default";
}

void registerConfig(CLI::App& app, const GlobalOptions& globals, int& status) {
  CLI::App* command = app.add_subcommand("config", "the user's standing settings");
  command->require_subcommand(1);
  CLI::App* show =
      command->add_subcommand("show", "the settings in force and where each comes from");
  show->callback([&globals, &status] {
    applyEngineOutput(globals);
    std::string problem;
    std::optional<hosts::UserConfig> config =
        hosts::readUserConfig(hosts::userConfigPath(), problem);
    if (!config) {
      printError(problem);
      status = ExitUsage;
      return;
    }
    std::printf("config file: %s%s\n", config->path.c_str(),
                config->found ? "" : " (none: every setting has its default)");
    for (const std::string& name : hosts::configNames()) {
      hosts::Setting s = hosts::settingInForce(*config, name, std::nullopt, builtInDefault(name));
      std::printf("%-8s = %s  (%s)\n", name.c_str(), s.value.c_str(), s.origin.c_str());
      std::string commands;
      for (const std::string& c : commandsTaking(name))
        commands += (commands.empty() ? "" : ", ") + c;
      std::printf("           used by %s\n", commands.c_str());
    }
    status = ExitSuccess;
  });
}

CommandRegistration registration(80, &registerConfig);

}  // namespace
}  // namespace vexa::cli
