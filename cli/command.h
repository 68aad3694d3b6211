// How the vexa host's commands plug into its main: each command's file
// registers itself with a CommandRegistration, and main adds the
// registered commands to the CLI11 app in their order.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace vexa::cli {

struct GlobalOptions {
  std::string definitionFile;  // --definition: the host's definition
  bool verbose = false;        // -v: diagnostics and log lines on stderr
  bool quiet = false;          // -q: no progress output
  bool noCache = false;        // --no-cache: no description cache
};

// Adds a subcommand to `app`. When the subcommand runs, its callback stores
// the process exit status in `status`.
using CommandRegistrar = void (*)(CLI::App& app, const GlobalOptions& globals, int& status);

struct CommandRegistration {
  // `order` places the command in --help.
  CommandRegistration(int order, CommandRegistrar registrar);
};

// Engine diagnostics and log lines go to stderr with -v, nowhere otherwise;
// reads use the description cache unless --no-cache.
// Every command calls this first; one that prints engine output as its
// result sets its own sinks afterwards.
void applyEngineOutput(const GlobalOptions& globals);

// Writes "vexa: " + message and a line end to standard error.
void printError(const std::string& message);

}  // namespace vexa::cli
