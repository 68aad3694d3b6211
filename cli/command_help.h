// The help people reach for: examples at the end of each command's --help,
// required options marked, and a "did you mean" for a mistyped command or
// option.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace vexa::cli {

// Adds the examples of every command to its --help and marks required
// options "REQUIRED", even where a value name replaces CLI11's own text.
void finishHelp(CLI::App& app);

// For a command line that failed to parse: "did you mean ..." for the
// first command or option it does not know that is near a known one; ""
// when there is none.
std::string typoHint(CLI::App& app, int argc, const char* const* argv);

// The command that `words` name below `app` ("queue", "add"); null when
// one of them names none.
CLI::App* commandNamed(CLI::App& app, const std::vector<std::string>& words);

// The known name nearest to `typed` when it is near enough to be a typo
// (a few letters changed, left out, added or swapped); "" otherwise.
std::string nearestName(const std::string& typed, const std::vector<std::string>& names);

}  // namespace vexa::cli
