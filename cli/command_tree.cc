/*
 * Walks a CLI11 app and copies what the help shows into a plain tree of CommandEntry values. The
 * walk starts at the program with an empty path and recurses into each visible subcommand, parents
 * before children. Options and positionals go through one routine that takes names and value name
 * from CLI11, then derives from them what kind of value a shell could complete. The app is only
 * read and nothing is kept between calls, so a command added after the call is not in the result.
 */
#include "cli/command_tree.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace vexa::cli {
namespace {

// Empty text, digits and capitals fail, so "json" counts as a literal word while "N" and "NAME"
// count as placeholders.
bool lowercaseWord(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::islower(c) || c == '-'; });
}

// The kind of value an option or positional takes, from its names and
// the value name its help shows.
void classify(OptionEntry& entry) {
  const std::string& value = entry.valueName;
  bool named = [&] {
    for (const std::string& name : entry.names) {
      if (name == "--to") return true;
    }
    return false;
  }();
  std::vector<std::string> alternatives;
  std::stringstream parts(value);
  for (std::string part; std::getline(parts, part, '|');) alternatives.push_back(part);
  // The order of these tests decides overlaps: the option name --to wins over whatever its value
  // name says.
  if (named || value.rfind("DEST", 0) == 0) {
    entry.kind = ValueKind::Destination;
  } else if (value == "COMMAND") {
    entry.kind = ValueKind::Command;
  } else if (alternatives.size() > 1 &&
             std::any_of(alternatives.begin(), alternatives.end(), lowercaseWord)) {
    entry.kind = ValueKind::Choice;
    for (const std::string& word : alternatives) {
      // Placeholders among the alternatives are dropped: "auto|N|off" offers auto and off.
      if (lowercaseWord(word)) entry.choices.push_back(word);
    }
  } else if (value.find("FILE") != std::string::npos || value == "OUT" || value == "PATH") {
    // Tested before DIR, so "DIR|FILE.EXT", which has no lowercase word, completes as a file.
    entry.kind = ValueKind::File;
  } else if (value.find("DIR") != std::string::npos || value == "FOLDER") {
    entry.kind = ValueKind::Folder;
  } else {
    entry.kind = ValueKind::Text;
  }
}

OptionEntry describeOption(const CLI::Option& option) {
  OptionEntry entry;
  entry.description = option.get_description();
  entry.required = option.get_required();
  entry.repeatable = option.get_items_expected_max() > 1;
  // An option with both a positional name and dashed names is described by its dashed ones.
  if (option.get_positional() && !option.nonpositional()) {
    entry.names = {option.get_name(true)};
    entry.valueName = option.get_name(true);
  } else {
    for (const std::string& name : option.get_snames()) entry.names.push_back("-" + name);
    for (const std::string& name : option.get_lnames()) entry.names.push_back("--" + name);
    // Leaving before classify keeps the kind None and the value name empty.
    if (option.get_expected_max() == 0) return entry;  // a flag
    entry.valueName = option.get_option_text();
    // The help marks required options in the value's text.
    const std::string kRequired = " REQUIRED";
    // "COMMAND REQUIRED" must become "COMMAND" again, since classify compares some value names
    // whole.
    if (size_t at = entry.valueName.find(kRequired); at != std::string::npos) {
      entry.valueName.erase(at, kRequired.size());
    }
    if (entry.valueName.empty()) entry.valueName = option.get_type_name();
  }
  classify(entry);
  // A value checked against a set shows the set in its type: "TEXT:{bash,zsh,fish}".
  std::string type = option.get_type_name();
  size_t open = type.find('{'), close = type.rfind('}');
  // Refines only Text, so a kind found from the value name stays. In "TEXT:{bash,zsh,fish}" the
  // brace is at 5 and the 13 characters after it are split at commas.
  if (entry.kind == ValueKind::Text && open != std::string::npos && close > open) {
    std::stringstream set(type.substr(open + 1, close - open - 1));
    for (std::string word; std::getline(set, word, ',');) entry.choices.push_back(word);
    entry.kind = ValueKind::Choice;
  }
  return entry;
}

// Example command lines: the footer's lines that start with "vexa ".
std::vector<std::string> examplesOf(const CLI::App& app) {
  std::vector<std::string> examples;
  std::stringstream footer(app.get_footer());
  for (std::string line; std::getline(footer, line);) {
    size_t begin = line.find_first_not_of(' ');
    if (begin != std::string::npos && line.compare(begin, 5, "vexa ") == 0) {
      examples.push_back(line.substr(begin));
    }
  }
  return examples;
}

CommandEntry describe(const CLI::App& app, const std::string& path) {
  CommandEntry entry;
  entry.path = path;
  entry.name = path.empty() ? "vexa" : app.get_name();
  entry.description = app.get_description();
  entry.examples = examplesOf(app);
  for (const CLI::Option* option : app.get_options()) {
    // CLI11 leaves options and commands with an empty group out of the help.
    if (option->get_group().empty()) continue;  // hidden
    OptionEntry described = describeOption(*option);
    (option->get_positional() && !option->nonpositional() ? entry.positionals : entry.options)
        .push_back(std::move(described));
  }
  // The filter accepts everything on purpose: without one, CLI11 returns only the subcommands
  // parsed on this run.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->get_group().empty()) continue;  // hidden
    entry.commands.push_back(
        describe(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name()));
  }
  return entry;
}

}  // namespace

CommandEntry describeCommands(const CLI::App& app) { return describe(app, ""); }

}  // namespace vexa::cli
