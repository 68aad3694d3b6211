// errno as a message, in one place for the task subsystem's system calls.
#pragma once

#include <string>

namespace vexa {

// "what: message of err", e.g. "pipe2: Too many open files".
std::string systemErrorText(const char* what, int err);

}  // namespace vexa
