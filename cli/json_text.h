// The JSON text the vexa commands print.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vexa::cli {

// `value` indented by two. Texts taken from file names, tags and tools need
// not be UTF-8; a byte that is not becomes U+FFFD instead of ending the
// program.
inline std::string jsonText(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// `value` on one line, for JSON lines; texts as jsonText takes them.
inline std::string jsonLine(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vexa::cli
