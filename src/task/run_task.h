// Runs an external tool by name with one pipe for its standard output and
// error: either collecting everything (runFull) or handing each chunk to a
// callback on the calling thread while polling it for abort every 0.2 s,
// and at once when its abort descriptor becomes readable (runWithCallback). No shell is involved:
// arguments reach the tool as given.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vexa {

class VXRunTask;

class VXTaskCallback {
 public:
  // One chunk of the tool's combined output, as the pipe delivered it.
  virtual void processOutput(VXRunTask* task, const std::string& text) = 0;
  // True asks the runner to stop the tool (a polite SIGTERM, once).
  virtual bool shouldAbort(VXRunTask* task) = 0;
  // A descriptor that becomes readable when shouldAbort is about to answer
  // true (an AbortEvent's), so that the runner asks at once; -1: none. It
  // must stay open for the whole run.
  virtual int abortDescriptor() { return -1; }

 protected:
  ~VXTaskCallback() = default;
};

class VXRunTask : public std::enable_shared_from_this<VXRunTask> {
 public:
  // A task for the tool `name`; `kind` is stored for the callback (1: a
  // tool feeding another through a named pipe, 0 otherwise).
  static std::shared_ptr<VXRunTask> createTask(const std::string& name, int kind);
  // The private per-user temporary folder (created 0700, checked to be
  // ours and not a link), or a private one of this process's own when that
  // cannot be trusted. "" when neither can be had; *why then says why.
  static std::string tempDirectory(std::string* why = nullptr);

  virtual ~VXRunTask() = default;

  // Everything the tool printed, "" when it printed nothing or could not
  // be started.
  virtual std::string runFull(const std::vector<std::string>& args) = 0;
  // Runs to completion; the tool's exit status (non-zero when it could not
  // be started or was killed). REQUIRES: callback != null. When the
  // callback throws, or the calling thread is cancelled, the tool is killed
  // and reaped before the run is left.
  virtual int runWithCallback(const std::vector<std::string>& args, VXTaskCallback* callback) = 0;
  // wait == false: runs in the background on a thread of its own that keeps
  // this task alive, and returns 1 at once. The callback is not kept alive:
  // it must outlive the run (see waitForBackgroundRun).
  virtual int runWithCallback(const std::vector<std::string>& args, VXTaskCallback* callback,
                              bool wait) = 0;
  // Blocks until a background run has returned (at once when none runs).
  virtual void waitForBackgroundRun() = 0;
  // Sends SIGTERM to the running tool, if any.
  virtual void terminate() = 0;
  // Exit status of the last finished run.
  virtual int lastStatus() const = 0;
  // Why the last run started no tool ("ffmpeg not found in /a:/b", "cannot
  // start ffmpeg (execve: Permission denied)"); "" when it started one.
  virtual std::string launchError() const = 0;

  const std::string name;
  const int kind;
  std::string commandLine;  // printable copy of the arguments, for the log
  // Open descriptors (3 and above) the tool gets at the same numbers, for
  // the files the engine holds open for it (HeldSource). Every other
  // descriptor of the process stays closed to the tool.
  std::vector<int> passedDescriptors;

 protected:
  VXRunTask(std::string n, int k) : name(std::move(n)), kind(k) {}
};

using VXRunTaskPtr = std::shared_ptr<VXRunTask>;

}  // namespace vexa
