/*
 * Matches a typed destination code against the converter's list without regard to letter case. The
 * caller's string is then replaced by the list's own spelling.
 */
#include "cli/destination_code.h"

#include <strings.h>

#include "cli/command.h"
#include "cli/exit_status.h"
#include "vexa/converter_interface.h"

namespace vexa::cli {

// Scans in catalogue order and returns the first match; an empty catalogue gives none.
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

}  // namespace vexa::cli
