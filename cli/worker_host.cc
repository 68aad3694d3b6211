/*
 * Connects the queue's worker loop to the command line's own conversion and terminal output. For a
 * job, the factory in commandWorkerSettings parses the recorded options and wraps them with the
 * source in a conversion object. Its plan and convert steps write their results into one shared
 * file state, which the getters then read. TerminalReport receives the loop's events, and
 * exitStatus turns the loop's end into the process status.
 */
#include "cli/worker_host.h"

#include <cstdio>

#include "cli/exit_status.h"
#include "cli/file_conversion.h"
#include "cli/one_line.h"
#include "cli/queue_options.h"
#include "cli/stop_signals.h"

namespace vexa::cli {
namespace {

// A job's recorded options parsed again, and one file through the steps of
// `convert`.
class CommandJobConversion : public hosts::JobConversion {
 public:
  // Takes the options by value because the object changes its own copy later, as setChunkSlots
  // does.
  CommandJobConversion(const std::string& source, JobOptions options) : o(std::move(options)) {
    file.path = source;
  }
  hosts::ExistingOutput existing() const override {
    return existingPolicy(o.overwrite, o.skipExisting);
  }
  bool plan() override { return planConversion(file, o.conversion); }
  std::string planned() const override { return file.planned; }
  std::string folder() const override { return file.folder; }
  std::shared_ptr<ConverterInterface> facade() const override { return file.session.facade; }
  bool convert(const std::string& base) override {
    // The output's base name has to be in the file state before the conversion runs, since
    // runConversion gets it from there and not as an argument.
    file.base = base;
    return runConversion(file, o.conversion);
  }
  std::string output() const override { return file.output; }
  bool interrupted() const override { return file.status == ExitInterrupted; }
  std::string reason() const override { return file.reason; }
  int failureCode() const override { return file.code; }
  // Only the read's own checks of the options end with a usage status and
  // no code of the library's.
  bool refused() const override { return file.status == ExitUsage && file.code == 0; }
  hosts::JobPace pace() const override {
    ConversionProgress now = file.session.delegate->lastProgress();
    return {now.framesPerSecond, now.speed};
  }
  ConversionProgress lastProgress() const override { return file.session.delegate->lastProgress(); }
  void holdSource(const SourceIdentity& identity) override { file.session.hold = identity; }
  void onProgress(std::function<void(const ConversionProgress&)> listener) override {
    file.session.delegate->onProgress(std::move(listener));
  }
  std::vector<std::string> readFiles() const override { return o.conversion.shared.extraFiles; }
  void setChunkSlots(int slots) override { o.conversion.slots = slots; }
  const hosts::SplitDecision* split() const override { return file.split.get(); }

 private:
  JobOptions o;
  FileConversion file;
};

}  // namespace

void TerminalReport::started(const std::string& source, const std::string& output) {
  progress.started(source, output);
}

void TerminalReport::ended(const FileOutcome& o) {
  // An outcome without a source is not about a file, so only its reason is shown as a note.
  if (o.source.empty()) {
    progress.note(o.reason);
  } else {
    progress.ended(o);
    // Only finished outputs go to stdout, one per line, so a script can read the list while
    // progress stays on stderr.
    if (o.status == "done") std::printf("%s\n", oneLine(o.output).c_str());
  }
  // A piped stdout is usually buffered in blocks; without the flush a reader would get the paths
  // long after the files were done.
  std::fflush(stdout);
}

void TerminalReport::update(const std::vector<RunningFile>& running, const BatchTally& tally) {
  progress.update(running, tally);
}

void TerminalReport::idle(bool waiting) {
  // Forgetting the last notice when work arrives lets the same text be shown again in the next
  // idle spell.
  if (!waiting) {
    said.clear();
    return;
  }
  if (quiet || !idleText) return;
  // The text may ask the store; a look a second is enough for a notice.
  auto now = std::chrono::steady_clock::now();
  // The limit applies only once a notice has been shown; until then each call asks, so the first
  // one appears without delay.
  if (!said.empty() && now - lastLook < std::chrono::seconds(1)) return;
  lastLook = now;
  std::string text = idleText();
  // An empty text leaves `said` as it is, so a short queue failure doesn't make the unchanged
  // notice appear a second time.
  if (text.empty() || text == said) return;
  said = text;
  progress.note(text);
}

void TerminalReport::finish() { progress.finish(); }

hosts::WorkerSettings commandWorkerSettings(ProgressMode mode) {
  hosts::WorkerSettings settings;
  settings.liveProgress = mode != ProgressMode::None;
  settings.makeConversion = [](const hosts::JobRecord& job,
                               std::string& error) -> std::unique_ptr<hosts::JobConversion> {
    // When the recorded options don't parse, the caller gets a null conversion and the cause in
    // `error`.
    std::optional<JobOptions> o = jobOptions(job, error);
    if (!o) return nullptr;
    return std::make_unique<CommandJobConversion>(job.source, std::move(*o));
  };
  settings.stopRequested = [] { return stopRequested(); };
  settings.wakeOnStop = [](hosts::Wakeup* wakeup) { wakeOnStop(wakeup); };
  return settings;
}

// The switch has no default, so a compiler can warn when End gains a value; the return after it
// counts an unlisted value as a failure.
int exitStatus(hosts::QueueWorker::End end) {
  switch (end) {
    case hosts::QueueWorker::End::Finished:
      return ExitSuccess;
    case hosts::QueueWorker::End::Failed:
      return ExitFailure;
    case hosts::QueueWorker::End::Stopped:
      return stoppedStatus();
  }
  return ExitFailure;
}

}  // namespace vexa::cli
