// The vexa command's exit statuses.
#pragma once

namespace vexa::cli {

enum ExitStatus {
  ExitSuccess = 0,
  ExitFailure = 1,        // conversion error, thumbnail missing, bad definition
  ExitUsage = 2,          // bad command line
  ExitReadError = 3,      // the file could not be read
  ExitNoMatch = 4,        // no rule matched the destination
  ExitInterrupted = 130,  // cancelled with Ctrl-C
};

}  // namespace vexa::cli
