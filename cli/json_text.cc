#include "cli/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace vexa::cli {

nlohmann::ordered_json versioned(const nlohmann::ordered_json& object) {
  nlohmann::ordered_json out{{"version", kJsonVersion}};
  for (const auto& [key, value] : object.items()) {
    if (key != "version") out[key] = value;
  }
  return out;
}

nlohmann::ordered_json definitionValue(const std::string& text) {
  // Only what the library writes for a number: an optional minus, digits, an
  // optional fraction. "3gp", "1e3", " 1" and "" stay texts.
  size_t at = text.starts_with('-') ? 1 : 0;
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return text;
  double value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return text;
  }
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    return static_cast<int64_t>(value);
  }
  return value;
}

}  // namespace vexa::cli
