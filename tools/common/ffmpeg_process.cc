#include "common/ffmpeg_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/termination.h"
#include "task/tool_lookup.h"

extern char** environ;

namespace vexa::tools {
namespace {

// How long ffmpeg may take to end after SIGTERM before it is killed. ffmpeg
// blocked opening a named pipe restarts that call on SIGTERM, so it would
// wait for a writer forever.
constexpr int kGraceMillis = 200;

std::string errnoText(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

// Collects ffmpeg's "key=value" progress lines, which may arrive split across
// reads, and reports every finished block ("progress=continue|end").
class ProgressReader {
 public:
  explicit ProgressReader(const ProgressCallback& callback) : callback_(callback) {}

  void feed(const char* data, size_t size) {
    pending_.append(data, size);
    size_t start = 0;
    for (size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
      line(pending_.substr(start, nl - start));
    }
    pending_.erase(0, start);
  }

 private:
  void line(const std::string& text) {
    if (text.rfind("out_time_us=", 0) == 0) {
      char* end = nullptr;
      long long micros = std::strtoll(text.c_str() + 12, &end, 10);
      // "N/A" before the first packet: keep the previous time.
      if (end != text.c_str() + 12 && micros >= 0) seconds_ = static_cast<double>(micros) / 1e6;
    } else if (text.rfind("progress=", 0) == 0 && callback_) {
      callback_(seconds_);
    }
  }

  const ProgressCallback& callback_;
  std::string pending_;
  double seconds_ = 0;
};

// Keeps the first non-empty line ffmpeg writes on stderr: with -loglevel error
// that is the cause ("file:x.wav: No such file or directory"); what follows is
// usually consequence. Also keeps the first line saying that the output could
// not be written to its end: some ffmpeg releases exit 0 after a full disk
// while writing the trailer.
class ErrorReader {
 public:
  void feed(const char* data, size_t size) {
    pending_.append(data, size);
    size_t start = 0;
    for (size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
      if (nl > start) line(pending_.substr(start, nl - start));
    }
    pending_.erase(0, start);
  }
  // Without the "[wav @ 0x55d0c2a0] " context prefix: the address means
  // nothing to the reader.
  std::string first() const { return withoutContext(first_.empty() ? pending_ : first_); }
  // "" when ffmpeg reported no failure to write the output.
  std::string writeFailure() const { return withoutContext(writeFailure_); }

 private:
  void line(const std::string& text) {
    if (first_.empty()) first_ = text;
    if (writeFailure_.empty() &&
        (text.find("No space left on device") != std::string::npos ||
         text.rfind("Error writing trailer", 0) == 0 || text.rfind("Error closing file", 0) == 0)) {
      writeFailure_ = text;
    }
  }
  static std::string withoutContext(std::string line) {
    size_t close = line.find("] ");
    if (line.rfind("[", 0) == 0 && close != std::string::npos && line.find(" @ 0x") < close) {
      line.erase(0, close + 2);
    }
    return line;
  }

  std::string pending_;
  std::string first_;
  std::string writeFailure_;
};

void sleepMillis(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// SIGTERM, a short grace time, then SIGKILL; always reaps the child.
void stopChild(pid_t pid) {
  kill(pid, SIGTERM);
  int status;
  for (int waited = 0; waited < kGraceMillis; waited += 10) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    sleepMillis(10);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The helper's own folder is the engine's tool folder, so it comes first;
// then the folders the engine searches.
std::vector<std::string> ffmpegFolders() {
  std::vector<std::string> folders;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string exe(self, static_cast<size_t>(n));
    folders.push_back(exe.substr(0, exe.rfind('/')));
  }
  for (std::string& folder : toolSearchOrder()) folders.push_back(std::move(folder));
  return folders;
}

std::string findFfmpeg() { return findToolIn("ffmpeg", ffmpegFolders()); }

std::string searchedFolders() {
  std::string text;
  for (const std::string& folder : ffmpegFolders()) text += (text.empty() ? "" : ":") + folder;
  return text;
}

// The child's side, between fork and exec: async-signal-safe calls only. A
// failure goes to `report` as its errno.
[[noreturn]] void execFfmpeg(const char* path, char* const* argv, int out, int err, int report,
                             pid_t parent) {
  // Die with this helper: killed outright, it could not stop ffmpeg itself.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  // Above the standard descriptors first: a dup2 onto itself would keep the
  // close-on-exec flag.
  if (out <= 2) out = fcntl(out, F_DUPFD_CLOEXEC, 3);
  if (err <= 2) err = fcntl(err, F_DUPFD_CLOEXEC, 3);
  bool ready = out >= 0 && err >= 0 && dup2(out, 1) == 1 && dup2(err, 2) == 2;
  // We ignore SIGPIPE and catch the stop signals; ffmpeg gets the defaults
  // (ignored signals would otherwise stay ignored across exec).
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) {
    ready = ready && sigaction(sig, &defaults, nullptr) == 0;
  }
  sigset_t none;
  sigemptyset(&none);
  ready = ready && sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
  if (ready) execve(path, argv, environ);
  int error = errno;
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

}  // namespace

FfmpegOutcome runFfmpeg(const std::vector<std::string>& args, const ProgressCallback& progress) {
  FfmpegOutcome outcome;
  std::vector<std::string> argv = {"ffmpeg",   "-nostdin",  "-hide_banner", "-loglevel", "error",
                                   "-nostats", "-progress", "pipe:1",       "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  std::string path = findFfmpeg();
  if (path.empty())
    return {FfmpegOutcome::Kind::kFailed, "ffmpeg not found in " + searchedFolders()};
  int out[2], err[2], report[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {FfmpegOutcome::Kind::kFailed, errnoText("pipe", errno)};
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return {FfmpegOutcome::Kind::kFailed, errnoText("pipe", errno)};
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    return {FfmpegOutcome::Kind::kFailed, errnoText("pipe", errno)};
  }
  pid_t self = getpid();
  pid_t pid = fork();
  if (pid == 0) execFfmpeg(path.c_str(), cargs.data(), out[1], err[1], report[1], self);
  int launchError = pid < 0 ? errno : 0;
  close(out[1]);
  close(err[1]);
  close(report[1]);
  if (pid > 0) {
    ssize_t n;
    while ((n = read(report[0], &launchError, sizeof launchError)) < 0 && errno == EINTR) {
    }
    if (n != sizeof launchError) launchError = 0;
    if (launchError != 0) {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  close(report[0]);
  if (launchError != 0) {
    close(out[0]);
    close(err[0]);
    return {FfmpegOutcome::Kind::kFailed, errnoText(("cannot run " + path).c_str(), launchError)};
  }

  ProgressReader progressReader(progress);
  ErrorReader errorReader;
  struct pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {terminationFd(), POLLIN, 0}};
  int open = 2;
  bool stopped = false;
  char buffer[4096];
  while (open > 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].fd >= 0 && (fds[2].revents & POLLIN)) {
      stopped = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
      } else if (i == 0) {
        progressReader.feed(buffer, static_cast<size_t>(n));
      } else {
        errorReader.feed(buffer, static_cast<size_t>(n));
      }
    }
  }
  close(out[0]);
  close(err[0]);

  if (stopped || terminationSignal() != 0) {
    stopChild(pid);
    return {FfmpegOutcome::Kind::kStopped, "stopped by signal", terminationSignal()};
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    if (terminationSignal() != 0) {
      stopChild(pid);
      return {FfmpegOutcome::Kind::kStopped, "stopped by signal", terminationSignal()};
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    outcome.error = errorReader.writeFailure();
    if (outcome.error.empty()) outcome.kind = FfmpegOutcome::Kind::kSucceeded;
    return outcome;
  }
  outcome.error = errorReader.first();
  if (outcome.error.empty()) {
    outcome.error = WIFEXITED(status)
                        ? "ffmpeg exited with status " + std::to_string(WEXITSTATUS(status))
                        : "ffmpeg was killed by signal " + std::to_string(WTERMSIG(status));
  }
  return outcome;
}

}  // namespace vexa::tools
