// The JSON text the vexa commands print. Every object a command prints at
// the top level, every element of an array it prints, and every event line
// starts with "version": kJsonVersion; docs/JSON.md describes them all.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vexa::cli {

// Raised when a field changes meaning or goes away; new fields leave it.
inline constexpr int kJsonVersion = 1;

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

// `object` with "version" as its first field.
nlohmann::ordered_json versioned(const nlohmann::ordered_json& object);

// A value of the conversion definition as JSON: the library gives every value
// as text, numbers as "160000.000000"; those become numbers (160000), whole
// ones as integers, and every other text stays a string.
nlohmann::ordered_json definitionValue(const std::string& text);

}  // namespace vexa::cli
