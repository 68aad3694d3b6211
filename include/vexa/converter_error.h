// The error record a ConverterDelegate receives when a long operation of a
// ConverterInterface failed. A successful operation hands no record (null).
//
// Thread-safety: a plain value; the record handed to a delegate call lives
// until that call returns (copy it to keep it).
#pragma once

#include <optional>
#include <string>

namespace vexa {

struct ConverterError {
  // "READ", "MATCH", "THUMBNAIL", "ABORTED" or "Error".
  std::string domain;
  // Always 1.
  int code = 1;
  // Human-readable reason (the entry "reason"); absent for "ABORTED" and "Error".
  std::optional<std::string> reason;
};

}  // namespace vexa
