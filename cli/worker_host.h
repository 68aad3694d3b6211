// What the commands that run the queue's jobs (worker, watch) give the
// worker loop: a job's conversion as `convert` does it, from the options the
// job was added with; Ctrl-C and SIGTERM as its stop; and its progress on
// the terminal.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "cli/batch_progress.h"
#include "hosts/worker/queue_worker.h"

namespace vexa::cli {

// Progress on stderr as `convert` shows it, and each output done on stdout.
class TerminalReport : public hosts::JobProgress {
 public:
  // `idleText` says what an idle worker waits on ("watching 2 folders, 0
  // files waiting"); it is shown once, and again only when it changes or
  // after the worker had work.
  TerminalReport(ProgressMode mode, std::function<std::string()> idleText)
      : progress(stderr, mode), quiet(mode == ProgressMode::None), idleText(std::move(idleText)) {}
  void started(const std::string& source, const std::string& output) override;
  void ended(const FileOutcome& outcome) override;
  void update(const std::vector<RunningFile>& running, const BatchTally& tally) override;
  void idle(bool waiting) override;
  void finish() override;

 private:
  BatchProgress progress;
  bool quiet;
  std::function<std::string()> idleText;
  std::string said;  // the idle notice shown since the worker last had work
  std::chrono::steady_clock::time_point lastLook;
};

// Settings with the conversions and the stop request of the vexa command;
// catchStopSignals() makes the signals count.
hosts::WorkerSettings commandWorkerSettings(ProgressMode mode);

// The exit status of a worker that ended so.
int exitStatus(hosts::QueueWorker::End end);

}  // namespace vexa::cli
