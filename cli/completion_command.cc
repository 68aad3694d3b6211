// vexa completion bash|zsh|fish and vexa man: the shell completions and the
// manual page, written from the commands and options this program parses
// (the build installs both; see cli/CMakeLists.txt).
#include <cstdio>
#include <fstream>
#include <memory>

#include "cli/command.h"
#include "cli/command_tree.h"
#include "cli/exit_status.h"
#include "cli/man_page.h"
#include "cli/shell_completion.h"
#include "cli/version_text.h"

namespace vexa::cli {
namespace {

// Writes `text` to `path`, or to standard output when it is empty.
int deliver(const std::string& text, const std::string& path) {
  if (path.empty()) {
    std::fputs(text.c_str(), stdout);
    return ExitSuccess;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    printError("cannot write " + path);
    return ExitFailure;
  }
  return ExitSuccess;
}

void registerCompletion(CLI::App& app, const GlobalOptions&, int& status) {
  CLI::App* command = app.add_subcommand(
      "completion", "print the completion script for a shell: bash, zsh or fish");
  auto shell = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  command->add_option("SHELL", *shell, "bash, zsh or fish")
      ->required()
      ->check(CLI::IsMember({"bash", "zsh", "fish"}));
  command->add_option("-o", *out, "write it to FILE instead")->option_text("FILE");
  command->footer(
      "Examples:\n"
      "  vexa completion bash > ~/.local/share/bash-completion/completions/vexa\n"
      "  vexa completion fish > ~/.config/fish/completions/vexa.fish");
  command->callback([&app, &status, shell, out] {
    status = deliver(*completionScript(describeCommands(app), *shell), *out);
  });

  // For the build, which installs the page; `man vexa` reads it.
  CLI::App* page = app.add_subcommand("man", "print the manual page vexa(1) in roff");
  page->group("");
  auto pageOut = std::make_shared<std::string>();
  page->add_option("-o", *pageOut, "write it to FILE instead")->option_text("FILE");
  page->callback([&app, &status, pageOut] {
    status = deliver(manPage(describeCommands(app), kProgramVersion), *pageOut);
  });
}

// Last, after every command it describes.
CommandRegistration registration(1000, &registerCompletion);

}  // namespace
}  // namespace vexa::cli
