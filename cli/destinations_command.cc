// vexa destinations [DEST] [--json]: the destination catalogue, or what one
// destination does (cli/destination_details.h).
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/destination_details.h"
#include "cli/exit_status.h"
#include "cli/json_text.h"
#include "vexa/converter_interface.h"

namespace vexa::cli {
namespace {

// Only declares the subcommand; the work happens in the callback while the command line is parsed.
// `globals` and `status` are captured by reference and must outlive that parse.
void registerDestinations(CLI::App& app, const GlobalOptions& globals, int& status) {
  CLI::App* command = app.add_subcommand("destinations", "list the destinations");
  // The options write into these values and the callback reads them after this function has
  // returned. The callback's copies of the shared pointers keep the storage alive until then.
  auto json = std::make_shared<bool>(false);
  auto code = std::make_shared<std::string>();
  command->add_option("DEST", *code, "one destination: what it does and the parameters it takes");
  command->add_flag("--json", *json, "as JSON");
  command->callback([&globals, &status, json, code] {
    applyEngineOutput(globals);
    // Without DEST the string stays empty, which selects the whole list.
    if (!code->empty()) {
      status = showDestination(*code, *json);
      return;
    }
    using CI = ConverterInterface;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();  // keys in documented order
    for (int i = 0; i < CI::destinationCount(); ++i) {
      std::string code = CI::destinationAt(i);
      std::string name = CI::destinationNameFor(code).value_or("");
      std::string description = CI::destinationDescriptionFor(code).value_or("");
      // Text lines go out as the loop runs. JSON entries are collected and printed once
      // afterwards, so the output is a single array, [] for an empty catalogue.
      if (!*json) {
        std::printf("%s\t%s\t%s\n", code.c_str(), name.c_str(), description.c_str());
        continue;
      }
      nlohmann::ordered_json properties = nlohmann::ordered_json::object();
      for (const std::string& property : CI::destinationPropertyNames(code)) {
        properties[property] =
            definitionValue(CI::destinationProperty(property, code).value_or(""));
      }
      list.push_back(versioned({{"code", code},
                                {"name", name},
                                {"description", description},
                                {"properties", properties}}));
    }
    if (*json) std::printf("%s\n", jsonText(list).c_str());
    status = ExitSuccess;
  });
}

// Constructing this object during static initialisation hands the function over; nothing else here
// refers to it.
CommandRegistration registration(20, &registerDestinations);

}  // namespace
}  // namespace vexa::cli
