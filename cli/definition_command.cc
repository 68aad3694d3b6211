// vexa definition check [FILE]: parses a conversion definition and prints
// its dump.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/exit_status.h"
#include "vexa/definition_check.h"
#include "vexa/diagnostics.h"

namespace vexa::cli {
namespace {

// Matches the engine's sink signature. Writing by length means the view needs no terminating zero,
// and zero bytes inside it do not cut the output short.
void writeStandardOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void registerDefinitionCommand(CLI::App& app, const GlobalOptions& globals, int& status) {
  CLI::App* definition = app.add_subcommand("definition", "work with conversion definitions");
  definition->require_subcommand(1);
  CLI::App* check = definition->add_subcommand(
      "check", "parse a definition (default: the one the library would load) and print its dump");
  // The parser fills this string after this function has returned, so the callback shares
  // ownership to keep it alive until then.
  auto file = std::make_shared<std::string>();
  check->add_option("FILE", *file, "the definition file")->option_text("FILE");
  check->callback([&globals, &status, file] {
    applyEngineOutput(globals);
    // The scanner's echo and the parser's "Error #" line are this command's output.
    vexa::setDiagnosticSink(writeStandardOutput);
    // A FILE given on the command line wins over the global definition setting, which is consulted
    // only when FILE is empty.
    std::string path = file->empty() ? vexa::definitionFilePath(globals.definitionFile) : *file;
    vexa::DefinitionCheck result = vexa::checkDefinition(path);
    // Pushes out the echo written during the check before the dump or the error message follows
    // it.
    std::fflush(stdout);
    if (result.ok) {
      writeStandardOutput(result.dump);
      std::fflush(stdout);
      status = ExitSuccess;
    } else {
      printError(result.errorText);
      status = ExitFailure;
    }
    vexa::setDiagnosticSink(nullptr);
  });
}

CommandRegistration registration(10, &registerDefinitionCommand);

}  // namespace
}  // namespace vexa::cli
