/*
 * Starts child processes with posix_spawn and, in the waiting form, collects their output through
 * two files in a temporary directory instead of pipes, so a child that prints a lot cannot block
 * on a full pipe. The two vexa helpers only put arguments in front and end in runProgram.
 * startQuietly repeats the spawn steps but returns the pid at once, so reaping the child is left
 * to its caller.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace vexa::test {

ProgramRun runProgram(const std::vector<std::string>& argv, std::chrono::seconds timeout) {
  TempDir dir;
  std::string outFile = dir.file("out"), errFile = dir.file("err");
  // The spawn call takes mutable char pointers, so they point into this copy, which must not
  // change before the spawn.
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (std::string& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  ProgramRun run;
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The result still has status -1 and empty texts here.
  if (spawned != 0) return run;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  // With WNOHANG the result is 0 only while the child runs; once it has exited, this same call
  // reaps it.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An exit with 3 gives 3; a child killed at the deadline gives 128 + 9 = 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = readFile(outFile);
  run.err = readFile(errFile);
  return run;
}

ProgramRun runVexa(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {VEXA_TEST_BUILD_DIR "/cli/vexa"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv);
}

ProgramRun runShippedVexa(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"--definition",
                                   VEXA_TEST_DATA_DIR "/converter-definition.vexacnv"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runVexa(argv);
}

pid_t startQuietly(std::vector<std::string> argv) {
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // The pid is set back to -1 because its content is unspecified after a failed spawn.
  if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace vexa::test
