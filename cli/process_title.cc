/*
 * Copies the command line and then edits argv in place: in the arguments after the program name,
 * passwordIn finds a password's offset and length, and hideQueuePasswords writes stars over that
 * span and closes the gap.
 */
#include "cli/process_title.h"

#include <cstring>
#include <string_view>

namespace vexa::cli {
namespace {

// The password's place in a URL inside `text` (after "user:" and before
// "@" of the authority), or {npos, 0}.
std::pair<size_t, size_t> passwordIn(std::string_view text) {
  for (std::string_view scheme : {"redis://", "redis+unix://", "rediss://"}) {
    size_t start = text.find(scheme);
    if (start == std::string_view::npos) continue;
    start += scheme.size();
    size_t at = text.find('@', start);
    size_t end = text.find_first_of("/?", start);
    if (at == std::string_view::npos || (end != std::string_view::npos && end < at && end != start))
      continue;
    size_t colon = text.find(':', start);
    if (colon == std::string_view::npos || colon > at) continue;
    return {colon + 1, at - colon - 1};
  }
  return {std::string_view::npos, 0};
}

}  // namespace

std::vector<std::string> hideQueuePasswords(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  for (int i = 1; i < argc; ++i) {
    auto [from, length] = passwordIn(argv[i]);
    if (from == std::string_view::npos || length == 0) continue;
    size_t stars = std::min<size_t>(3, length);
    char* text = argv[i];
    size_t size = std::strlen(text);
    std::memset(text + from, '*', stars);
    std::memmove(text + from + stars, text + from + length, size - from - length);
    std::memset(text + size - (length - stars), '\0', length - stars);
  }
  return args;
}

}  // namespace vexa::cli
