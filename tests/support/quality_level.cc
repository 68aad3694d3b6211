/*
 * Runs vexa for a destination's JSON description and looks in its "quality" parameter for the
 * scale of the codec, whose entry for the level is the answer.
 */
#include "support/quality_level.h"

#include <nlohmann/json.hpp>

#include "support/program_run.h"

namespace vexa::test {

std::string qualityLevel(const std::string& destination, const std::string& codec,
                         const std::string& level) {
  nlohmann::json d = nlohmann::json::parse(runVexa({"destinations", destination, "--json"}).out);
  for (const auto& p : d["parameters"]) {
    if (p["name"] != "quality") continue;
    for (const auto& scale : p["scales"]) {
      if (scale["codec"] == codec) return scale["levels"][level];
    }
  }
  return "";
}

}  // namespace vexa::test
