// The task runner on POSIX: vfork and exec with one pipe for standard output
// and error, poll() in 0.2 s slices on the calling thread (woken at once by
// the callback's abort descriptor), SIGTERM to stop,
// waitpid for the status. The only file that starts or signals processes.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/diagnostics.h"
#include "task/run_task.h"
#include "task/system_error.h"
#include "task/task_text.h"
#include "task/tool_lookup.h"

extern char** environ;

namespace vexa {
namespace {

using Clock = std::chrono::steady_clock;

// How often a blocking run asks its callback whether to abort.
constexpr auto kAbortPollInterval = std::chrono::milliseconds(200);
// A tool still running this long after SIGTERM is killed, so that a tool
// which ignores the request cannot hold its caller forever.
constexpr auto kTerminateGrace = std::chrono::seconds(5);
// The status of a run whose tool could not be found or started.
constexpr int kLaunchFailedStatus = 127;

int statusFromWait(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 1;
}

unsigned long long addressOf(const void* p) {
  return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p));
}

class VXRunTaskPosix final : public VXRunTask {
 public:
  VXRunTaskPosix(std::string n, int k) : VXRunTask(std::move(n), k) {}

  std::string runFull(const std::vector<std::string>& args) override;
  int runWithCallback(const std::vector<std::string>& args, VXTaskCallback* callback) override;
  int runWithCallback(const std::vector<std::string>& args, VXTaskCallback* callback,
                      bool wait) override;
  void waitForBackgroundRun() override;
  void terminate() override;
  int lastStatus() const override;
  std::string launchError() const override;

 private:
  // Starts the tool at `path`; the read end of its output pipe, -1 on
  // failure (logged).
  int launch(const std::string& path, const std::vector<std::string>& args);
  // Finds the tool and launches it, logging with `form` (name, path); the
  // read end of its output pipe, -1 with launchError_ set on failure.
  int start(const char* form, const std::vector<std::string>& args);
  // Logs and records why no tool was started; -1.
  int launchFailed(const std::string& why);
  // Reads the tool's output until its end, handing each chunk to `callback`
  // (and polling it for abort) or appending it to `output`, then reaps the
  // tool. Returns its status.
  int finishRun(int readFd, VXTaskCallback* callback, std::string* output);
  // Closes the pipe, kills the tool's group and reaps the tool: the run is
  // being left without reading to the end.
  void abandonRun(int readFd);
  // SIGKILL once the grace period after a SIGTERM has passed.
  void killWhenOverdue();
  int finish(int status);

  mutable std::mutex mutex_;
  // State below is protected by mutex_.
  pid_t pid_ = 0;  // the running tool (and its process group), 0 when none
  std::optional<Clock::time_point> killDeadline_;  // set by terminate()
  bool killed_ = false;
  int lastStatus_ = 0;
  std::string launchError_;  // why the last run started no tool, "" when it did
  bool backgroundRunning_ = false;
  std::condition_variable backgroundDone_;
};

// Signal handlers must not run in a vforked child: it shares the host's
// memory until it execs, so a handler would change the host's state.
// Sanitizer runtimes are kept out of it for the same reason.
#if defined(__clang__)
#define VEXA_VFORK_CHILD __attribute__((no_sanitize("address", "thread", "undefined")))
#else
#define VEXA_VFORK_CHILD __attribute__((no_sanitize_address, no_sanitize_undefined))
#endif

// The child's side of a launch, between vfork and exec: only system calls,
// nothing that writes memory the host shares with it but its own stack.
// Starts with every signal blocked (the host blocked them for the vfork).
// Reports a failure as its errno on `report` and exits.
[[noreturn]] VEXA_VFORK_CHILD void execTool(const char* path, char* const* argv, int output,
                                            int report, pid_t host, const int* passed,
                                            size_t passedCount) {
  // Put the child in its own process group, so a Ctrl-C of the host reaches
  // it only through the engine.
  ::setpgid(0, 0);
  // Die with the host: a host killed outright must not leave the tool
  // writing on. The signal comes when this thread ends, and the thread that
  // launched waits for the tool, so it lives as long as the tool.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != host) ::_exit(kLaunchFailedStatus);  // the host is gone already
  // No tool of ours reads standard input; a tool that tried would stop on
  // the terminal, since it runs outside the foreground process group.
  // The pipe is moved above the standard descriptors first: a dup2 onto
  // itself would keep its close-on-exec flag.
  if (output <= 2) output = ::fcntl(output, F_DUPFD_CLOEXEC, 3);
  int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  bool ready = in >= 0 && output >= 0 && ::dup2(in, 0) == 0 && ::dup2(output, 1) == 1 &&
               ::dup2(output, 2) == 2;
  // The descriptors handed on stay open across the exec in this child
  // alone: the table is this child's copy, and in the host they keep their
  // close-on-exec flag, so no other tool sees them.
  for (size_t i = 0; ready && i < passedCount; ++i) {
    ready = passed[i] > 2 && ::fcntl(passed[i], F_SETFD, 0) == 0;
  }
  // The host's handlers go before any signal is let in (this child has a
  // table of its own; the host's stays as it was). A host may also block or
  // ignore signals; the tool must still stop on SIGTERM and see a closed
  // pipe as usual. Other ignored signals stay ignored, as across any exec.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal = 1; ready && signal < NSIG; ++signal) {
    struct sigaction current {};
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    if (::sigaction(signal, nullptr, &current) != 0) continue;  // a number glibc keeps for itself
    bool caught = current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
    if (caught || signal == SIGTERM || signal == SIGPIPE) {
      ready = ::sigaction(signal, &defaults, nullptr) == 0;
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ready = ready && ::sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
  if (ready) ::execve(path, argv, environ);
  int err = errno;
  ssize_t ignored = ::write(report, &err, sizeof err);
  (void)ignored;
  ::_exit(kLaunchFailedStatus);
}

// vforks a child that runs execTool; its pid, or -1 with errno set. A frame
// of its own, so that no variable of the caller lives across the vfork.
[[gnu::noinline]] pid_t startTool(const char* path, char* const* argv, int output, int report,
                                  pid_t host, const int* passed, size_t passedCount) {
  pid_t pid = ::vfork();
  if (pid == 0) execTool(path, argv, output, report, host, passed, passedCount);
  return pid;
}

int VXRunTaskPosix::launch(const std::string& path, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return launchFailed(systemErrorText("pipe2", errno));
  }
  // Closed by a successful exec: an errno arriving on it means no tool ran.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return launchFailed(systemErrorText("pipe2", errno));
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t host = ::getpid();

  // vfork, not fork: a fork copies the page tables of the whole host,
  // which a long batch makes large, for a child that only execs. Every
  // signal stays blocked on this thread until the child has exec'd or
  // exited (vfork returns only then).
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid_t pid;
  int forkError = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pid = startTool(path.c_str(), argv.data(), fds[1], report[1], host, passedDescriptors.data(),
                    passedDescriptors.size());
    if (pid > 0) {
      pid_ = pid;
      killDeadline_.reset();
      killed_ = false;
    } else {
      forkError = errno;
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(fds[1]);
  ::close(report[1]);
  int execError = 0;
  if (pid > 0) {
    ssize_t n;
    while ((n = ::read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    if (n != sizeof execError) execError = 0;
  }
  ::close(report[0]);
  if (pid < 0 || execError != 0) {
    ::close(fds[0]);
    if (pid > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      int waitStatus = 0;
      while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
      }
      pid_ = 0;
    }
    return launchFailed(
        systemErrorText(pid < 0 ? "vfork" : "execve", pid < 0 ? forkError : execError));
  }
  return fds[0];
}

void VXRunTaskPosix::terminate() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pid_ <= 0 || killDeadline_) return;
  ::kill(-pid_, SIGTERM);
  killDeadline_ = Clock::now() + kTerminateGrace;
}

void VXRunTaskPosix::killWhenOverdue() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pid_ <= 0 || !killDeadline_ || killed_ || Clock::now() < *killDeadline_) return;
  logPrintf("Task %s did not stop after SIGTERM; killing it", name.c_str());
  ::kill(-pid_, SIGKILL);
  killed_ = true;
}

void VXRunTaskPosix::abandonRun(int readFd) {
  if (readFd >= 0) ::close(readFd);
  std::lock_guard<std::mutex> lock(mutex_);
  if (pid_ <= 0) return;
  logPrintf("Task %s abandoned by its caller; killing it", name.c_str());
  ::kill(-pid_, SIGKILL);
  int waitStatus = 0;
  while (::waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  pid_ = 0;
}

int VXRunTaskPosix::finishRun(int readFd, VXTaskCallback* callback, std::string* output) {
  // A callback that throws, or a cancel of the calling thread, unwinds
  // through here: nobody will read the output or wait for the tool then, so
  // it is killed and reaped, and the pipe closed.
  struct Abandon {
    VXRunTaskPosix* task;
    int fd;
    ~Abandon() {
      if (task) task->abandonRun(fd);
    }
  } abandon{this, readFd};
  std::vector<char> buffer(64 * 1024);
  bool aborted = false;
  bool endOfOutput = false;
  // Watched until the callback has been asked after it became readable: it
  // stays readable, and must not make the loop spin.
  int abortFd = callback ? callback->abortDescriptor() : -1;
  while (!endOfOutput) {
    if (callback && !aborted && callback->shouldAbort(this)) {
      aborted = true;  // asked once: never again in this run
      terminate();
    }
    if (aborted) abortFd = -1;
    const auto sliceEnd = Clock::now() + kAbortPollInterval;
    while (!endOfOutput) {
      killWhenOverdue();
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(sliceEnd - Clock::now());
      if (left.count() <= 0) break;
      pollfd p[2] = {{readFd, POLLIN, 0}, {abortFd, POLLIN, 0}};
      int ready = ::poll(p, 2, static_cast<int>(left.count()) + 1);
      if (ready < 0 && errno != EINTR) {
        logPrintf("Task %s: %s", name.c_str(), systemErrorText("poll", errno).c_str());
        endOfOutput = true;
      }
      if (ready <= 0) continue;
      if (p[1].revents != 0) {
        abortFd = -1;
        break;  // ask the callback now
      }
      ssize_t n = ::read(readFd, buffer.data(), buffer.size());
      if (n > 0) {
        std::string_view chunk(buffer.data(), static_cast<size_t>(n));
        if (callback) {
          callback->processOutput(this, decodeOutputChunk(chunk));
        } else {
          output->append(chunk);
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (n < 0) logPrintf("Task %s: %s", name.c_str(), systemErrorText("read", errno).c_str());
        endOfOutput = true;
      }
    }
  }
  ::close(readFd);
  abandon.fd = -1;

  // The output has ended; the tool is exiting. Checked under the lock so that
  // terminate() never signals a process group that is already gone. The
  // wait between looks ends when the tool does (its pidfd turns readable);
  // the pause is its upper bound, for the kill of a tool that lingers.
  int exitFd = -1;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      int waitStatus = 0;
      pid_t r = ::waitpid(pid_, &waitStatus, WNOHANG);
      if (r == pid_ || (r < 0 && errno != EINTR)) {
        if (r < 0)
          logPrintf("Task %s: %s", name.c_str(), systemErrorText("waitpid", errno).c_str());
        pid_ = 0;
        abandon.task = nullptr;
        if (exitFd >= 0) ::close(exitFd);
        return r < 0 ? 1 : statusFromWait(waitStatus);
      }
      // glibc 2.36 declares pidfd_open without C linkage.
      if (exitFd < 0) exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }
    killWhenOverdue();
    if (exitFd >= 0) {
      pollfd p{exitFd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(pause.count()));
    } else {
      std::this_thread::sleep_for(pause);  // a kernel without pidfds
    }
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

int VXRunTaskPosix::finish(int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  lastStatus_ = status;
  return status;
}

int VXRunTaskPosix::launchFailed(const std::string& why) {
  logPrintf("Unable to launch task %s (%s)", name.c_str(), why.c_str());
  std::lock_guard<std::mutex> lock(mutex_);
  launchError_ = "cannot start " + name + " (" + why + ")";
  return -1;
}

int VXRunTaskPosix::start(const char* form, const std::vector<std::string>& args) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    launchError_.clear();
  }
  std::string path = findTool(name);
  if (path.empty()) logPrintf("Unable to find task %s", name.c_str());
  logPrintf(form, name.c_str(), path.c_str());
  if (!path.empty()) return launch(path, args);
  std::string folders;
  for (const std::string& folder : toolSearchOrder()) {
    folders += (folders.empty() ? "" : ":") + folder;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  launchError_ = name + " not found in " + folders;
  return -1;
}

std::string VXRunTaskPosix::launchError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return launchError_;
}

std::string VXRunTaskPosix::runFull(const std::vector<std::string>& args) {
  int fd = start("runFull::(%s), task path = %s", args);
  if (fd < 0) {
    finish(kLaunchFailedStatus);
    return std::string();
  }
  std::string bytes;
  finish(finishRun(fd, nullptr, &bytes));
  // Decoded as a whole: a character the pipe happened to split between two
  // reads stays one character.
  return decodeOutputChunk(bytes);
}

int VXRunTaskPosix::runWithCallback(const std::vector<std::string>& args,
                                    VXTaskCallback* callback) {
  appendLogCommandLine(commandLine, args);
  logPrintf("RunWithCallback - %s %s\n", name.c_str(), commandLine.c_str());
  int fd = start("runWithCallback::(%s) task path = %s", args);
  if (fd < 0) return finish(kLaunchFailedStatus);
  return finish(finishRun(fd, callback, nullptr));
}

int VXRunTaskPosix::runWithCallback(const std::vector<std::string>& args, VXTaskCallback* callback,
                                    bool wait) {
  if (wait) return runWithCallback(args, callback);
  logPrintf("initWithTask = (0x%llX) %s", addressOf(this), name.c_str());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    backgroundRunning_ = true;
  }
  // The thread holds the task, so the task outlives it whatever its creator
  // does meanwhile.
  auto self = std::static_pointer_cast<VXRunTaskPosix>(shared_from_this());
  try {
    std::thread([self, args, callback] {
      logPrintf("runTask = (0x%llX)", addressOf(self.get()));
      self->runWithCallback(args, callback);
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->backgroundRunning_ = false;
      self->backgroundDone_.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    logPrintf("Unable to start a thread for task %s (%s)", name.c_str(), e.what());
    std::lock_guard<std::mutex> lock(mutex_);
    backgroundRunning_ = false;
    lastStatus_ = kLaunchFailedStatus;
    return 0;
  }
  return 1;
}

void VXRunTaskPosix::waitForBackgroundRun() {
  std::unique_lock<std::mutex> lock(mutex_);
  backgroundDone_.wait(lock, [this] { return !backgroundRunning_; });
}

int VXRunTaskPosix::lastStatus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastStatus_;
}

}  // namespace

std::shared_ptr<VXRunTask> VXRunTask::createTask(const std::string& name, int kind) {
  return std::make_shared<VXRunTaskPosix>(name, kind);
}

}  // namespace vexa
