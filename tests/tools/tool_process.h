// Running the built helper encoders (and ffmpeg) as real processes in tests,
// and reading back what they wrote with ffprobe.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/clip_maker.h"

extern char** environ;

namespace vexa::test {

inline std::string toolPath(const std::string& name) {
  return std::string(VEXA_TEST_BUILD_DIR) + "/tools/" + name;
}

// How a process ended: its exit code, or 128 + the signal that killed it.
struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

// One child process with its stdout and stderr on pipes. The destructor
// kills and reaps a child that is still running.
class Process {
 public:
  // Starts argv[0] (searched on PATH when it has no "/"), in `cwd` when given.
  explicit Process(const std::vector<std::string>& argv, const std::string& cwd = "") {
    std::vector<char*> cargs;
    for (const auto& a : argv) cargs.push_back(const_cast<char*>(a.c_str()));
    cargs.push_back(nullptr);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (posix_spawnp(&pid_, cargs[0], &actions, nullptr, cargs.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    fds_[0] = out[0];
    fds_[1] = err[0];
  }
  ~Process() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      wait(60);
    }
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  // Reads until stdout holds `text`; false on end of output or after
  // `seconds`.
  bool waitForOutput(const std::string& text, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (finished_.out.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !readSome(100)) return false;
    }
    return true;
  }

  // Reads all output and reaps the child, killing it after `seconds`.
  Finished finish(double seconds = 60) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (readSome(100)) {
      if (std::chrono::steady_clock::now() > deadline) kill(pid_, SIGKILL);
    }
    wait(seconds);
    return finished_;
  }

  // The pids of this process's own children, from /proc.
  std::vector<pid_t> children() const {
    std::vector<pid_t> result;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // "pid (comm) state ppid ...": comm may hold spaces, so start after ')'.
      size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      std::string state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (ppid == pid_) result.push_back(std::atoi(entry.path().filename().c_str()));
    }
    return result;
  }

 private:
  // One poll slice; false once both pipes are at end of file.
  bool readSome(int millis) {
    struct pollfd p[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    if (fds_[0] < 0 && fds_[1] < 0) return false;
    if (poll(p, 2, millis) <= 0) return true;
    for (int i = 0; i < 2; ++i) {
      if (fds_[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = read(fds_[i], buffer, sizeof buffer);
      if (n <= 0) {
        close(fds_[i]);
        fds_[i] = -1;
      } else {
        (i == 0 ? finished_.out : finished_.err).append(buffer, static_cast<size_t>(n));
      }
    }
    return true;
  }

  void wait(double seconds) {
    if (pid_ <= 0 || reaped_) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) kill(pid_, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reaped_ = true;
    finished_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};
  bool reaped_ = false;
  Finished finished_;
};

// Runs a built tool to its end.
inline Finished runTool(const std::string& name, const std::vector<std::string>& args,
                        const std::string& cwd = "") {
  std::vector<std::string> argv = {toolPath(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  return Process(argv, cwd).finish();
}

// An ffmpeg process writing `seconds` of a stereo 44.1 kHz tone as WAV into
// `path` (a named pipe), at real-time pace when `paced`.
inline std::vector<std::string> wavWriterArgs(const std::string& path, double seconds,
                                              bool paced = false) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
  if (paced) argv.push_back("-re");
  argv.insert(argv.end(),
              {"-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds), "-ac",
               "2", "-c:a", "pcm_s16le", "-f", "wav", path});
  return argv;
}

// ffprobe's view of a file: "codec_type:codec_name" of every stream in
// order under "streams"; the first stream's codec_name, sample_rate,
// channels, width and height; the format's duration and tags ("TAG:title").
inline std::map<std::string, std::string> probe(const std::string& path) {
  std::map<std::string, std::string> fields;
  std::istringstream streams(
      captureOutput({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name",
                     "-of", "csv=p=0", path}));
  // Each line is "codec_name,codec_type".
  for (std::string line; std::getline(streams, line);) {
    size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    std::string& all = fields["streams"];
    all += (all.empty() ? "" : " ") + line.substr(comma + 1) + ":" + line.substr(0, comma);
  }
  std::istringstream lines(captureOutput(
      {"ffprobe", "-v", "error", "-show_entries",
       "stream=codec_name,sample_rate,channels,width,height:format=duration:format_tags", "-of",
       "default=nw=1", path}));
  for (std::string line; std::getline(lines, line);) {
    size_t eq = line.find('=');
    // emplace: the first stream's value stays.
    if (eq != std::string::npos) fields.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return fields;
}

// The numbers of the "Completed <n> seconds" lines.
inline std::vector<double> secondsProgress(const std::string& out) {
  std::vector<double> values;
  std::istringstream lines(out);
  double seconds;
  for (std::string line; std::getline(lines, line);) {
    if (std::sscanf(line.c_str(), "Completed %lf seconds", &seconds) == 1)
      values.push_back(seconds);
  }
  return values;
}

// The numbers of the "Completed <n>%" lines.
inline std::vector<int> percentProgress(const std::string& out) {
  std::vector<int> values;
  std::istringstream lines(out);
  int percent;
  for (std::string line; std::getline(lines, line);) {
    if (std::sscanf(line.c_str(), "Completed %d%%", &percent) == 1) values.push_back(percent);
  }
  return values;
}

// True when `err` is one line beginning with "<tool>: ".
inline bool oneLineMessage(const std::string& tool, const std::string& err) {
  return err.rfind(tool + ": ", 0) == 0 && err.find('\n') == err.size() - 1;
}

inline bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline double number(const std::map<std::string, std::string>& fields, const std::string& key) {
  auto it = fields.find(key);
  return it == fields.end() ? -1 : std::atof(it->second.c_str());
}

}  // namespace vexa::test
