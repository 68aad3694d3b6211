// What `ps` shows of the command line: a queue URL's password is replaced
// by stars in the process's own argument area at start-up.
#pragma once

#include <string>
#include <vector>

namespace vexa::cli {

// Copies the arguments (for parsing) and then overwrites, in argv itself,
// every password of a redis:// or redis+unix:// URL among them with "***"
// (fewer stars for a shorter one). Call first thing in main.
std::vector<std::string> hideQueuePasswords(int argc, char** argv);

}  // namespace vexa::cli
