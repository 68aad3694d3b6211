// Runs the vexa of this build with its temporary folder inside a test's own
// folder, so that what a run leaves there is the test's to see and remove.
#pragma once

#include <string>
#include <vector>

#include "support/program_run.h"

namespace vexa::test {

inline ProgramRun runVexaWithTemp(const std::string& temp, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"env", "TMPDIR=" + temp, VEXA_TEST_BUILD_DIR "/cli/vexa"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv);
}

}  // namespace vexa::test
