/*
 * Writes a planned command as shell text, quoting an argument unless it consists wholly of
 * characters known to be plain.
 */
#include "cli/shell_line.h"

namespace vexa::cli {

std::string shellQuoted(const std::string& argument) {
  static const char kPlain[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=./:,@%^";
  // An empty argument has to be quoted, or the shell would drop it.
  if (!argument.empty() && argument.find_first_not_of(kPlain) == std::string::npos) {
    return argument;
  }
  std::string quoted = "'";
  for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string shellLine(const PlannedCommand& command) {
  std::string line;
  for (const std::string& argument : command.argv) {
    // Even an empty argument comes back as two quotes, so the line is empty only before the first
    // one.
    line += (line.empty() ? "" : " ") + shellQuoted(argument);
  }
  return command.concurrent ? line + " &" : line;
}

}  // namespace vexa::cli
