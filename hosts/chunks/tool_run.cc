#include "hosts/chunks/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace vexa::hosts {
namespace {

// Enough of the standard error to show why a tool failed.
constexpr size_t kErrorTail = 4096;
// How long a tool asked to stop may take before it is killed.
constexpr auto kTerminateGrace = std::chrono::seconds(5);

int statusFromWait(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 1;
}

}  // namespace

ToolResult runTool(const std::vector<std::string>& argv,
                   const std::function<void(const std::string&)>& onLine,
                   const std::atomic<bool>* cancel, bool keepOutput) {
  ToolRun run;
  run.argv = argv;
  run.onLine = onLine;
  run.cancel = cancel;
  run.keepOutput = keepOutput;
  return runTool(run);
}

ToolResult runTool(const ToolRun& run) {
  const std::vector<std::string>& argv = run.argv;
  const std::function<void(const std::string&)>& onLine = run.onLine;
  const std::atomic<bool>* cancel = run.cancel;
  const bool keepOutput = run.keepOutput;
  ToolResult result;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    result.status = 127;
    result.started = false;
    result.errors = std::string("cannot make a pipe: ") + std::strerror(errno);
    return result;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    result.status = 127;
    result.started = false;
    result.errors = std::string("cannot make a pipe: ") + std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Descriptors this process opened without close-on-exec (a library's
  // socket) are not the program's.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Signals this process blocks or ignores for itself (SIGPIPE while it
  // talks to a server, a stop signal it catches) are the program's to act on.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (run.environment) {
    for (const std::string& e : *run.environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
  }
  pid_t pid = -1;
  char** environment = run.environment ? env.data() : environ;
  int spawned = run.program.empty()
                    ? ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environment)
                    : ::posix_spawn(&pid, run.program.c_str(), &actions, &attributes, args.data(),
                                    environment);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    result.status = 127;
    result.started = false;
    result.errors = "cannot start " + argv[0] + ": " + std::strerror(spawned);
    return result;
  }
  std::string pending;
  bool outOpen = true, errOpen = true, signalled = false;
  std::chrono::steady_clock::time_point killAt;
  char buffer[65536];
  while (outOpen || errOpen) {
    pollfd p[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    ::poll(p, 2, 200);
    if (cancel && *cancel && !signalled) {
      ::kill(pid, SIGTERM);
      signalled = true;
      result.stopped = true;
      killAt = std::chrono::steady_clock::now() + kTerminateGrace;
    }
    if (signalled && std::chrono::steady_clock::now() > killAt) ::kill(pid, SIGKILL);
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0 && errno != EINTR) outOpen = false;
      if (n > 0) {
        pending.append(buffer, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
          std::string line = pending.substr(start, end - start);
          if (onLine) onLine(line);
          if (keepOutput) result.output += line + "\n";
        }
        pending.erase(0, start);
      }
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(err[0], buffer, sizeof buffer);
      if (n <= 0 && errno != EINTR) errOpen = false;
      if (n > 0) {
        result.errors.append(buffer, static_cast<size_t>(n));
        if (!run.wholeErrors && result.errors.size() > 2 * kErrorTail)
          result.errors.erase(0, result.errors.size() - kErrorTail);
      }
    }
  }
  if (!pending.empty()) {
    if (onLine) onLine(pending);
    if (keepOutput) result.output += pending;
  }
  ::close(out[0]);
  ::close(err[0]);
  int waitStatus = 0;
  while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  result.status = statusFromWait(waitStatus);
  return result;
}

std::string toolFailure(const std::string& tool, const ToolResult& result) {
  std::string text = result.errors;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  size_t lastLine = text.rfind('\n');
  if (lastLine != std::string::npos) text.erase(0, lastLine + 1);
  std::string why = tool + " failed (status " + std::to_string(result.status) + ")";
  return text.empty() ? why : why + ": " + text;
}

}  // namespace vexa::hosts
