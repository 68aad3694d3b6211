// vexa help [COMMAND...]: the --help of the program or of a command.
#include <cstdio>
#include <memory>

#include "cli/command.h"
#include "cli/command_help.h"
#include "cli/exit_status.h"

namespace vexa::cli {
namespace {

void registerHelp(CLI::App& app, const GlobalOptions&, int& status) {
  CLI::App* command = app.add_subcommand("help", "show the help of vexa or of a command");
  // The callback runs inside app.parse, after registerHelp has returned, so the words live on the
  // heap. The option writes into the vector, and the copy of the pointer in the lambda keeps it
  // alive.
  auto words = std::make_shared<std::vector<std::string>>();
  command->add_option("COMMAND", *words, "a command, and a command of it (queue add)");
  command->callback([&app, &status, words] {
    CLI::App* named = commandNamed(app, *words);
    if (named == nullptr) {
      std::vector<std::string> known;
      for (CLI::App* sub : app.get_subcommands({})) known.push_back(sub->get_name());
      // `vexa help` takes any number of words, none included, so front() is read only after the
      // check for an empty list. An empty result here sends the message to the plain `vexa help`
      // hint.
      std::string near = words->empty() ? "" : nearestName(words->front(), known);
      printError(
          "no command '" + (words->empty() ? "" : words->front()) + "'" +
          (near.empty() ? " (see `vexa help`)" : ": did you mean 'vexa help " + near + "'?"));
      // main returns this status once parsing ends, so the callback sets it and returns rather
      // than exiting.
      status = ExitUsage;
      return;
    }
    std::fputs(named->get_formatter()
                   ->make_help(named, named->get_name(), CLI::AppFormatMode::Normal)
                   .c_str(),
               stdout);
    status = ExitSuccess;
  });
}

// First, so it leads the list of commands.
CommandRegistration registration(1, &registerHelp);

}  // namespace
}  // namespace vexa::cli
