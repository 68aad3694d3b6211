/*
 * Completes the help texts of the command tree and explains mistyped words. finishHelp adds
 * example footers and required marks to the commands it finds, so it must run after they are
 * registered. typoHint walks the raw arguments beside the tree, moving down at each command word,
 * and asks nearestName for the closest option or command at the level where a word is unknown.
 * Nothing here parses the command line or stores what was typed.
 */
#include "cli/command_help.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

namespace vexa::cli {
namespace {

// Two or three command lines per command, as people start with it.
const std::map<std::string, std::vector<std::string>> kExamples = {
    {"definition", {"vexa definition check", "vexa definition check my.vexacnv"}},
    {"destinations", {"vexa destinations", "vexa destinations mp4", "vexa destinations --json"}},
    {"info", {"vexa info film.mkv", "vexa info --json film.mkv", "vexa info season/"}},
    {"match",
     {"vexa match film.mkv --to mp4", "vexa match film.mkv --to web --max-size 720",
      "vexa match season/ --to mp4 --args"}},
    {"convert",
     {"vexa convert film.mkv --to mp4 -o out/", "vexa convert film.mkv --to mp4 -o small.mp4",
      "vexa convert season/ --to mp4 -o out/ --jobs 3",
      "vexa convert season/ --to mp4 -o out/ --dry-run"}},
    {"thumbnail",
     {"vexa thumbnail film.mkv -o thumb.png", "vexa thumbnail film.mkv -o at90.jpg --time 90",
      "vexa thumbnail film.mkv -o sheet.jpg --sheet 4x3 --width 240"}},
    {"play", {"vexa play song.flac", "vexa play song.flac --volume 0.5"}},
    {"config", {"vexa config show", "vexa config show | grep quality"}},
    {"queue",
     {"vexa queue add season/ --to mp4 -o out/", "vexa queue status", "vexa queue retry --failed"}},
    {"worker", {"vexa worker", "vexa worker --jobs 2 --follow"}},
    {"watch",
     {"vexa watch incoming/ --to mp4 -o out/",
      "vexa watch incoming/ --to mp4 -o out/ --move-done archive/"}},
    {"serve",
     {"vexa serve --root ~/Videos --inbox ~/Videos/inbox",
      "vexa serve --listen 192.168.1.20:8470 --token-file ~/.vexa-token --no-worker"}},
};

// d[i][j] is the cost of turning the first i characters of `a` into the first j of `b`, so the
// answer is the last cell. For "ifno" and "info" the swap rule sets d[3][3] to d[1][1] + 1 = 1,
// where two substitutions would cost 2.
size_t editDistance(const std::string& a, const std::string& b) {
  // Optimal string alignment: a swap of two neighbours is one edit.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// CLI11 prints a custom option text in place of its own type and REQUIRED mark, so the mark has to
// be put back by hand. Options without such a text keep the library's. The search for the word
// keeps a second pass from adding it twice.
void markRequired(CLI::App& command) {
  for (CLI::Option* option : command.get_options()) {
    std::string text = option->get_option_text();
    if (option->get_required() && !text.empty() && text.find("REQUIRED") == std::string::npos) {
      option->option_text(text + " REQUIRED");
    }
  }
  // An empty filter yields all registered subcommands; the call without an argument would yield
  // only the parsed ones.
  for (CLI::App* sub : command.get_subcommands({})) markRequired(*sub);
}

// The long and short option names `command` takes, its parents' included
// (their options reach it).
std::vector<std::string> optionNames(CLI::App* command) {
  std::vector<std::string> names;
  for (; command != nullptr; command = command->get_parent()) {
    for (const CLI::Option* option : command->get_options()) {
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
      for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
  }
  return names;
}

std::vector<std::string> commandNames(CLI::App& command) {
  std::vector<std::string> names;
  for (CLI::App* sub : command.get_subcommands({})) names.push_back(sub->get_name());
  return names;
}

}  // namespace

// `best` starts one above the allowance, so only a name within it can win, and on a tie the
// earlier name stays. Leading dashes count in the length: "--ovrwrite" has ten characters and may
// be three edits away. Returns "" when no name is near enough.
std::string nearestName(const std::string& typed, const std::vector<std::string>& names) {
  // Near enough: one edit in a short name, up to a third of a long one.
  size_t allowed = std::max<size_t>(1, typed.size() / 3), best = allowed + 1;
  std::string nearest;
  for (const std::string& name : names) {
    size_t distance = editDistance(typed, name);
    if (distance < best) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

void finishHelp(CLI::App& app) {
  for (CLI::App* command : app.get_subcommands({})) {
    auto examples = kExamples.find(command->get_name());
    if (examples == kExamples.end()) continue;
    std::string footer = "Examples:";
    for (const std::string& line : examples->second) footer += "\n  " + line;
    command->footer(footer);
  }
  markRequired(app);
}

// Follows `words` down the tree by exact name, one level each; no words give `app` itself, and the
// first word without a match gives null.
CLI::App* commandNamed(CLI::App& app, const std::vector<std::string>& words) {
  CLI::App* command = &app;
  for (const std::string& word : words) {
    CLI::App* sub = nullptr;
    for (CLI::App* candidate : command->get_subcommands({})) {
      if (candidate->get_name() == word) sub = candidate;
    }
    if (sub == nullptr) return nullptr;
    command = sub;
  }
  return command;
}

// Returns a hint for the first word it can fault, or "" when it finds none. `command` is the level
// reached so far, and an option is looked up there and then in its parents, so a global option is
// known after a subcommand too.
std::string typoHint(CLI::App& app, int argc, const char* const* argv) {
  CLI::App* command = &app;
  bool expectCommand = true;  // no positional word yet at this level
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // What follows a bare -- is positional, even when it begins with a dash.
    if (word == "--") break;
    if (word.size() > 1 && word[0] == '-') {
      // The value is cut off before the lookup: --jobs=3 is looked up as --jobs.
      std::string name = word.substr(0, word.find('='));
      bool known = false;
      for (CLI::App* c = command; c != nullptr && !known; c = c->get_parent()) {
        known = c->get_option_no_throw(name) != nullptr;
      }
      if (!known) {
        std::string near = nearestName(name, optionNames(command));
        if (!near.empty()) return "unknown option '" + name + "': did you mean '" + near + "'?";
        // With no near name the walk goes on, so a later word can still give a hint.
        continue;
      }
      // Skip the value of an option that takes one, given apart.
      const CLI::Option* option = nullptr;
      for (CLI::App* c = command; c != nullptr && option == nullptr; c = c->get_parent()) {
        option = c->get_option_no_throw(name);
      }
      // Without this the 3 of "--jobs 3" could be taken for a command word. A flag expects no
      // value, and after = the value is already in this word, so neither skips anything.
      if (option->get_items_expected_min() > 0 && word.find('=') == std::string::npos) ++i;
      continue;
    }
    if (!expectCommand) continue;
    std::vector<std::string> subs = commandNames(*command);
    // A command without subcommands takes files and the like from here on; its later options are
    // still checked.
    if (subs.empty()) {
      expectCommand = false;
      continue;
    }
    if (CLI::App* sub = commandNamed(*command, {word})) {
      command = sub;
      continue;
    }
    // For "vexa queue ad" the walk stands at queue, so only its subcommands are compared, and the
    // hint names "vexa queue add".
    std::string near = nearestName(word, subs);
    std::string path = command == &app ? "vexa" : "vexa " + command->get_name();
    if (!near.empty())
      return "unknown command '" + word + "': did you mean '" + path + " " + near + "'?";
    return "unknown command '" + word + "' (see `vexa help`)";
  }
  return "";
}

}  // namespace vexa::cli
