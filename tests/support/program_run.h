// Runs a program as a test's subject: no shell, standard input from
// /dev/null, standard output and error kept apart.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vexa::test {

struct ProgramRun {
  int status = -1;  // exit status; 128 + signal when killed; -1 when it could not start
  std::string out, err;
};

// argv[0] is looked up on PATH. A program still running after `timeout` is
// killed, so a hang fails one test instead of stopping the suite.
ProgramRun runProgram(const std::vector<std::string>& argv,
                      std::chrono::seconds timeout = std::chrono::seconds(100));

// The vexa command of this build with `args`.
ProgramRun runVexa(const std::vector<std::string>& args);
// The same, reading the shipped conversion definition.
ProgramRun runShippedVexa(const std::vector<std::string>& args);

// Starts `argv` (argv[0] a path) in the background with its output thrown
// away; its pid, or -1 when it could not start.
pid_t startQuietly(std::vector<std::string> argv);

}  // namespace vexa::test
