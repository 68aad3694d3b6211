// A program a test starts and leaves running (a worker, a server) while it
// does other things: signals it, then waits for it or kills it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vexa::test {

class BackgroundProgram {
 public:
  // Starts argv (argv[0] looked up on PATH) with `environment` added to the
  // test's own, standard input from /dev/null, output kept in files.
  BackgroundProgram(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment = {});
  // Kills it (SIGKILL) if it still runs.
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int number) const;
  // Its exit status (128 + signal when killed) once it ended within
  // `timeout`; -1 when it still runs then.
  int wait(std::chrono::seconds timeout = std::chrono::seconds(120));
  // What it wrote so far.
  std::string out() const { return readFile(dir_.file("out")); }
  std::string err() const { return readFile(dir_.file("err")); }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace vexa::test
