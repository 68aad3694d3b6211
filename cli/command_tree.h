// The command line's own shape, read from the CLI11 app after every command
// is registered: what the man page and the shell completions are written
// from, so they say exactly what the parser takes.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace vexa::cli {

// What a value on the command line is, for completing it.
enum class ValueKind {
  None,         // a flag: no value
  Text,         // anything: nothing to offer
  File,         // a file name
  Folder,       // a folder name
  Destination,  // a destination code (vexa destinations)
  Command,      // a command name (vexa help)
  Choice,       // one of `choices`
};

struct OptionEntry {
  std::vector<std::string> names;  // "-o", "--to"; a positional's name alone
  std::string valueName;           // "DEST", "bar|plain|json"; "" for a flag
  ValueKind kind = ValueKind::None;
  std::vector<std::string> choices;
  std::string description;
  bool required = false;
  bool repeatable = false;
};

struct CommandEntry {
  std::string path;  // "queue add"; "" for the program itself
  std::string name;  // "add"; "vexa" for the program
  std::string description;
  std::vector<OptionEntry> options;
  std::vector<OptionEntry> positionals;
  std::vector<CommandEntry> commands;
  std::vector<std::string> examples;  // command lines from the help's footer
};

// The program and its commands, hidden ones left out.
CommandEntry describeCommands(const CLI::App& app);

}  // namespace vexa::cli
