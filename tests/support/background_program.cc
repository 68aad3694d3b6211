/*
 * Starts a child process with its output sent to files, then signals, polls or kills it. status_
 * stays -1 until wait() has collected the child; after that its pid may belong to another process,
 * so signal() and the destructor check status_ before using it.
 */
#include "support/background_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace vexa::test {

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& environment) {
  // Both vectors must be complete before pointers are taken, as growing them can move the strings.
  std::vector<std::string> args = argv, env = environment;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);  // the test's own come last
  std::vector<char*> rawArgs, rawEnv;
  for (std::string& a : args) rawArgs.push_back(a.data());
  for (std::string& e : env) rawEnv.push_back(e.data());
  rawArgs.push_back(nullptr);
  rawEnv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, dir_.file("out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, dir_.file("err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // After a failed start, signal() does nothing and wait() returns -1.
  if (posix_spawnp(&pid_, rawArgs[0], &actions, nullptr, rawArgs.data(), rawEnv.data()) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

BackgroundProgram::~BackgroundProgram() {
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void BackgroundProgram::signal(int number) const {
  if (pid_ > 0 && status_ < 0) ::kill(pid_, number);
}

// A timeout leaves the child running, so wait() can be called again. Once collected, the stored
// status is returned; death by SIGKILL gives 128 + 9 = 137.
int BackgroundProgram::wait(std::chrono::seconds timeout) {
  if (pid_ <= 0 || status_ >= 0) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

}  // namespace vexa::test
