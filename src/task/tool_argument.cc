/*
 * Marks relative paths as files, judging by prefix alone.
 */
#include "task/tool_argument.h"

namespace vexa {

std::string toolPathArgument(const std::string& path) {
  if (path.empty() || path[0] == '/' || path.starts_with("./")) return path;
  // "../a" becomes "./../a", still the same file.
  return "./" + path;
}

}  // namespace vexa
