#include "hosts/chunks/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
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

// Signal handlers must not run in a vforked child: it shares the host's
// memory until it execs. Sanitizer runtimes are kept out of it as well.
#if defined(__clang__)
#define VEXA_VFORK_CHILD __attribute__((no_sanitize("address", "thread", "undefined")))
#else
#define VEXA_VFORK_CHILD __attribute__((no_sanitize_address, no_sanitize_undefined))
#endif

// The child's side, between vfork and exec: system calls only, nothing
// written but its own stack. Every signal is blocked on entry (the host
// blocked them for the vfork). A failure is reported as its errno on
// `report`, which the exec closes.
[[noreturn]] VEXA_VFORK_CHILD void execProgram(const char* file, bool searchPath, char* const* argv,
                                               char* const* envp, int out, int err, int report,
                                               pid_t host, const int* passed, size_t passedCount) {
  // A group of its own: a Ctrl-C at the host's terminal reaches the program
  // through its host, which stops it, and a stop reaches whatever it started.
  ::setpgid(0, 0);
  // Dies with the host: a host killed outright leaves no program running
  // on. The signal comes when the thread that started it ends; that thread
  // waits for the program, so it lives as long. A host that died before
  // the request was made is seen by the parent having changed.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != host) ::_exit(127);
  // A host started with a standard descriptor closed has a pipe there: it
  // moves above them first (a dup2 onto itself would keep close-on-exec).
  if (out <= 2) out = ::fcntl(out, F_DUPFD_CLOEXEC, 3);
  if (err <= 2) err = ::fcntl(err, F_DUPFD_CLOEXEC, 3);
  if (report <= 2) report = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
  int in = ::open("/dev/null", O_RDONLY);
  bool ready = in >= 0 && out >= 0 && err >= 0 && report >= 0 && ::dup2(in, 0) == 0 &&
               ::dup2(out, 1) == 1 && ::dup2(err, 2) == 2;
  // Descriptors the host opened without close-on-exec (a library's socket)
  // are not the program's; `report` is closed by the exec itself. Those
  // handed on stay open in this child alone: its table is its own copy, and
  // in the host they keep their close-on-exec flag.
  if (ready && passedCount > 0) {
    ready = ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
    for (size_t i = 0; ready && i < passedCount; ++i) {
      ready = passed[i] > 2 && passed[i] != report && ::fcntl(passed[i], F_SETFD, 0) == 0;
    }
  } else {
    if (ready && report > 3) ::close_range(3, static_cast<unsigned>(report) - 1, 0);
    if (ready) ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
  }
  // Signals the host blocks or ignores for itself (SIGPIPE while it talks
  // to a server, a stop signal it catches) are the program's to act on.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal = 1; ready && signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &defaults, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ready = ready && ::sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
  if (ready && searchPath) {
    ::execvpe(file, argv, envp);
  } else if (ready) {
    ::execve(file, argv, envp);
  }
  int error = errno;
  ssize_t ignored = ::write(report, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

// vforks a child that runs execProgram; its pid, or -1. A frame of its
// own, so that no variable of the caller lives across the vfork.
[[gnu::noinline]] pid_t startChild(const char* file, bool searchPath, char* const* argv,
                                   char* const* envp, int out, int err, int report, pid_t host,
                                   const int* passed, size_t passedCount) {
  pid_t pid = ::vfork();
  if (pid == 0) {
    execProgram(file, searchPath, argv, envp, out, err, report, host, passed, passedCount);
  }
  return pid;
}

// Starts `file` (looked up on PATH when `searchPath`) with `out` and `err`
// as its standard output and error; its pid, or -1 with `error` set.
pid_t start(const char* file, bool searchPath, char* const* argv, char* const* envp, int out,
            int err, const std::vector<int>& passed, int& error) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = errno;
    return -1;
  }
  // vfork, not fork: a fork copies the page tables of the whole host for a
  // child that only execs. No handler may run in the child meanwhile.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid_t pid = startChild(file, searchPath, argv, envp, out, err, report[1], ::getpid(),
                         passed.data(), passed.size());
  error = pid < 0 ? errno : 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(report[1]);
  if (pid > 0) {
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (n != sizeof error) error = 0;
    if (error != 0) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid = -1;
    }
  }
  ::close(report[0]);
  return pid;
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
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (run.environment) {
    for (const std::string& e : *run.environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
  }
  char** environment = run.environment ? env.data() : environ;
  int started = 0;
  pid_t pid = start(run.program.empty() ? args[0] : run.program.c_str(), run.program.empty(),
                    args.data(), environment, out[1], err[1], run.passedDescriptors, started);
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    result.status = 127;
    result.started = false;
    result.errors = "cannot start " + argv[0] + ": " + std::strerror(started);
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
      ::kill(-pid, SIGTERM);
      signalled = true;
      result.stopped = true;
      killAt = std::chrono::steady_clock::now() + kTerminateGrace;
    }
    if (signalled && std::chrono::steady_clock::now() > killAt) ::kill(-pid, SIGKILL);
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
