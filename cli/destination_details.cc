// vexa destinations DEST [--json]: what one destination does, from the
// definition: container, copied and encoded codecs, limits and parameters.
#include "cli/destination_details.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/destination_code.h"
#include "cli/exit_status.h"
#include "cli/json_text.h"
#include "cli/list_text.h"
#include "vexa/converter_interface.h"

namespace vexa::cli {
namespace {

using CI = ConverterInterface;
using Json = nlohmann::ordered_json;  // keys in the documented order

// These strings are both the keys into the summary and the JSON, and the order in which the text
// form prints its stream lines.
constexpr const char* kKinds[] = {"video", "audio", "subtitle"};

// Splits at spaces and commas and drops empty pieces. For "low, medium" the comma at 3 ends "low",
// the space at 4 ends an empty piece that is skipped, and "medium" runs to the end.
std::vector<std::string> listOf(const std::string& text) {
  std::vector<std::string> list;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(" ,", start);
    // The last word has no separator after it. Ending it at the text's size moves `start` past the
    // size, which stops the loop.
    if (end == std::string::npos) end = text.size();
    if (end > start) list.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return list;
}

// A property the destination lacks reads as "", which flag() in turn reads as false.
std::string property(const std::string& name, const std::string& code) {
  return CI::destinationProperty(name, code).value_or("");
}

// A flag property: a number other than 0 (numbers read back as "1.000000").
bool flag(const std::string& name, const std::string& code) {
  // atof gives 0 for text that does not start with a number, so a word such as "yes" counts as
  // false.
  return std::atof(property(name, code).c_str()) != 0;
}

// Builds one entry of "parameters". scaleLines and printText read these keys back by name through
// a const Json, where a missing key is undefined behaviour, so a key renamed here must be renamed
// there too.
Json parameterJson(const std::string& code, const std::string& name) {
  std::string form = CI::parameterProperty("form", name).value_or("");
  // Starting from an array makes a parameter without scales print as [] and not as null.
  Json scales = Json::array();
  for (const ParameterScale& scale : CI::parameterScales(code, name)) {
    scales.push_back({{"codec", scale.codec},
                      {"lowest", scale.lowest},
                      {"highest", scale.highest},
                      {"levels", scale.levels}});
  }
  return {{"name", name},
          {"title", CI::parameterProperty("name", name).value_or("")},
          {"description", CI::parameterProperty("description", name).value_or("")},
          {"default", CI::parameterProperty("default", name).value_or("")},
          {"values", listOf(CI::parameterProperty("values", name).value_or(""))},
          {"form", form},
          {"scales", scales}};
}

// "h264 from 0 to 51 (low 28, medium 22 ...)" for each scale of `p`.
std::vector<std::string> scaleLines(const Json& p) {
  std::vector<std::string> lines;
  for (const Json& scale : p["scales"]) {
    std::string levels;
    // Walking "values" and not the scale's own levels keeps the names in the order the parameter
    // declares them. A value without a level on this scale is passed over.
    for (const std::string& value : p["values"].get<std::vector<std::string>>()) {
      if (!scale["levels"].contains(value)) continue;
      levels +=
          (levels.empty() ? "" : ", ") + value + " is " + scale["levels"][value].get<std::string>();
    }
    // %g with its six digits needs at most 13 characters, as in -1.23457e+308, so two numbers and
    // the words around them fit in 64.
    char range[64];
    std::snprintf(range, sizeof range, " from %g to %g", scale["lowest"].get<double>(),
                  scale["highest"].get<double>());
    lines.push_back(scale["codec"].get<std::string>() + range +
                    (levels.empty() ? "" : " (" + levels + ")"));
  }
  return lines;
}

// Gathers everything shown about one destination. Both output forms start from this record, so a
// new fact is added here first and then given a line in printText.
Json detailsJson(const std::string& code) {
  DestinationSummary summary = CI::destinationSummary(code);
  Json streams = Json::object();
  for (const char* kind : kKinds) {
    streams[kind] = {{"copies", summary.copies[kind]}, {"encodes", summary.encodes[kind]}};
  }
  Json parameters = Json::array();
  for (const std::string& name : CI::destinationParameters(code)) {
    parameters.push_back(parameterJson(code, name));
  }
  return {{"code", code},
          {"name", property("name", code)},
          {"description", property("description", code)},
          {"extension", property("extension", code)},
          {"audio_only", flag("isaudio", code)},
          {"faststart", flag("faststart", code)},
          {"containers", summary.containers},
          {"streams", streams},
          {"limits", summary.limits},
          {"parameters", parameters}};
}

// Each get<T>() throws when the stored type differs, so the types asked for here must match what
// detailsJson and parameterJson put in.
void printText(const Json& d) {
  std::printf("%s\t%s\n", d["code"].get<std::string>().c_str(),
              d["name"].get<std::string>().c_str());
  std::printf("%s\n", d["description"].get<std::string>().c_str());
  std::string containers = joinedList(d["containers"].get<std::vector<std::string>>(), ", ");
  std::printf("container: %s%s\n", containers.c_str(),
              d["faststart"].get<bool>() ? " (fast start)" : "");
  for (const char* kind : kKinds) {
    auto copies = d["streams"][kind]["copies"].get<std::vector<std::string>>();
    auto encodes = d["streams"][kind]["encodes"].get<std::vector<std::string>>();
    // A kind that is neither copied nor encoded gets no line at all, while the JSON form still
    // shows it with two empty lists.
    if (copies.empty() && encodes.empty()) continue;
    std::string text;
    if (!copies.empty()) text = "copies " + joinedList(copies, ", ");
    // The separator appears only after a copies part: "copies h264; encodes to hevc", or just
    // "encodes to hevc".
    if (!encodes.empty())
      text += (text.empty() ? "" : "; ") + ("encodes to " + joinedList(encodes, ", "));
    std::printf("%s: %s\n", kind, text.c_str());
  }
  auto limits = d["limits"].get<std::vector<std::string>>();
  if (!limits.empty()) std::printf("limits: %s\n", joinedList(limits, "; ").c_str());
  if (d["parameters"].empty()) return;
  std::printf("parameters:\n");
  for (const Json& p : d["parameters"]) {
    // Three forms take free text, so a hint describes what to type. For other forms, the empty one
    // included, the accepted values are listed.
    std::string accepts = p["form"] == "box"    ? "WIDTHxHEIGHT or HEIGHT"
                          : p["form"] == "rate" ? "a bit rate such as 2500k or 2.5M"
                          : p["form"] == "size"
                              ? "a size such as 700M or 4.7G"
                              : joinedList(p["values"].get<std::vector<std::string>>(), ", ");
    std::string fallback = p["default"].get<std::string>();
    // The temporary string behind the default's c_str() lives until the end of this whole
    // statement, so printf can still read it.
    std::printf("  %-15s %s: %s%s\n", p["name"].get<std::string>().c_str(),
                p["title"].get<std::string>().c_str(), accepts.c_str(),
                fallback.empty() ? "" : (" (default " + fallback + ")").c_str());
    // The empty name padded to 15 columns lines these up under the parameter they belong to.
    for (const std::string& line : scaleLines(p)) {
      std::printf("  %-15s or a number: %s\n", "", line.c_str());
    }
  }
}

}  // namespace

int showDestination(const std::string& typed, bool json) {
  // The catalogue's spelling is passed on, not the typed one, so the output shows the code as the
  // catalogue writes it.
  if (std::optional<std::string> code = catalogueCode(typed)) {
    Json details = detailsJson(*code);
    if (json) {
      std::printf("%s\n", jsonText(versioned(details)).c_str());
    } else {
      printText(details);
    }
    return ExitSuccess;
  }
  std::vector<std::string> codes;
  for (int i = 0; i < CI::destinationCount(); ++i) codes.push_back(CI::destinationAt(i));
  printError("unknown destination " + typed + " (known: " + joinedList(codes, ", ") + ")");
  return ExitUsage;
}

}  // namespace vexa::cli
