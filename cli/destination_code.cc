/*
 * Checks what the user typed for a destination against the catalogue: first the code itself, then
 * the output folder and name that go with it. Lookups walk ConverterInterface's destination list
 * on each call, and nothing is cached here. Failures are printed on the spot and returned as false
 * with an exit status, so a caller only has to stop.
 */
#include "cli/destination_code.h"

#include <strings.h>

#include <cctype>
#include <filesystem>

#include "cli/command.h"
#include "cli/exit_status.h"
#include "hosts/batch/output_target.h"
#include "vexa/converter_interface.h"

namespace vexa::cli {

std::optional<std::string> catalogueCode(const std::string& typed) {
  for (int i = 0; i < ConverterInterface::destinationCount(); ++i) {
    std::string code = ConverterInterface::destinationAt(i);
    if (::strcasecmp(code.c_str(), typed.c_str()) == 0) return code;
  }
  return std::nullopt;
}

bool resolveDestination(std::string& code, int& status) {
  std::optional<std::string> known = catalogueCode(code);
  if (!known) {
    printError("unknown destination '" + code + "' (see `vexa destinations`)");
    status = ExitUsage;
    return false;
  }
  code = *known;
  return true;
}

namespace {

std::string extensionOf(const std::string& code) {
  std::string extension = ConverterInterface::destinationProperty("extension", code).value_or("");
  // std::tolower is undefined for negative values other than EOF, and a plain char can be negative
  // for non-ASCII bytes, hence the cast.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

bool resolveOutput(std::string& folder, std::string& name, const std::vector<std::string>& inputs,
                   const std::string& code, int& status, bool makeFolder) {
  std::error_code error;
  // With the error code overload a missing path does not throw and counts as no directory, so a
  // single mistyped file name is still one file.
  bool oneFile = inputs.size() == 1 && !std::filesystem::is_directory(inputs[0], error);
  hosts::OutputExtensions extensions{code, extensionOf(code), {}};
  for (int i = 0; i < ConverterInterface::destinationCount(); ++i) {
    extensions.known.insert(extensionOf(ConverterInterface::destinationAt(i)));
  }
  std::string problem;
  std::optional<hosts::OutputTarget> target =
      hosts::resolveOutputTarget(folder, name, oneFile, extensions, problem);
  if (!target) {
    printError(problem);
    status = ExitUsage;
    return false;
  }
  folder = target->folder;
  name = target->name;
  if (!makeFolder) return true;
  if (std::optional<std::string> why = hosts::makeMissingFolder(folder)) {
    printError(*why);
    status = ExitFailure;
    return false;
  }
  return true;
}

}  // namespace vexa::cli
