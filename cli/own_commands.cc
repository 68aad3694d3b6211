#include "cli/own_commands.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

extern char** environ;

namespace vexa::cli {
namespace {

hosts::CommandResult run(const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
  hosts::CommandResult result;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {1, "", std::strerror(errno)};
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return {1, "", std::strerror(errno)};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return {1, "", std::string("cannot run vexa: ") + std::strerror(spawned)};
  }
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

hosts::RunCommand ownCommands(const GlobalOptions& globals, const std::string& queueUrl,
                              const std::string& queuePassword) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string variable = *e;
    if (!variable.starts_with("VEXA_QUEUE=") && !variable.starts_with("VEXA_QUEUE_PASSWORD=")) {
      env.push_back(variable);
    }
  }
  if (!queueUrl.empty()) env.push_back("VEXA_QUEUE=" + queueUrl);
  // However this process was given it (a file, its environment, which it
  // emptied at start); the child takes it out of its own environment in turn.
  if (!queuePassword.empty()) env.push_back("VEXA_QUEUE_PASSWORD=" + queuePassword);
  std::vector<std::string> head = {"vexa", "-q"};
  if (!globals.definitionFile.empty())
    head.insert(head.end(), {"--definition", globals.definitionFile});
  return [env, head](const std::vector<std::string>& args) {
    std::vector<std::string> all = head;
    all.insert(all.end(), args.begin(), args.end());
    return run(all, env);
  };
}

}  // namespace vexa::cli
