#include "task/system_error.h"

#include <cstring>

namespace vexa {

std::string systemErrorText(const char* what, int err) {
  char buffer[256];
  // GNU strerror_r returns the message, which need not be in `buffer`.
  const char* message = strerror_r(err, buffer, sizeof buffer);
  return std::string(what) + ": " + message;
}

}  // namespace vexa
