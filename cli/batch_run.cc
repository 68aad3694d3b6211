#include "cli/batch_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/json_text.h"
#include "hosts/worker/wakeup.h"

namespace vexa::cli {
namespace {

using Clock = std::chrono::steady_clock;

const char kNoReader[] = "no reader understands it";

int64_t fileSize(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

struct Entry {
  hosts::BatchInput input;
  std::unique_ptr<FileConversion> file = std::make_unique<FileConversion>();
  bool planned = false;     // read and matched, output decided to be written
  bool converting = false;  // GUARDED_BY(Batch::mutex)
  bool ended = false;       // has its outcome
  double duration = 0.0;    // of the media, for the speed
  Clock::time_point started;
  FileOutcome outcome;
};

class Batch {
 public:
  Batch(const hosts::InputList& inputs, const BatchSettings& settings)
      : settings(settings), progress(stderr, settings.progress) {
    for (const hosts::BatchInput& input : inputs.inputs) {
      Entry& e = entries.emplace_back();
      e.input = input;
      e.file->path = input.path;
      e.outcome.source = input.path;
    }
    for (const hosts::InputNote& note : inputs.problems) {
      notes.push_back({note.path, "", "failed", note.reason});
    }
    for (const hosts::InputNote& note : inputs.skipped) {
      notes.push_back({note.path, "", "skipped", note.reason});
    }
    for (const std::string& path : inputs.notMedia) {
      notes.push_back({path, "", "skipped", kNoReader});
    }
    unreadable = static_cast<int>(inputs.notMedia.size());
    companions = inputs.companions;
  }

  int run();

 private:
  void plan();
  void planOne(Entry& e);
  void decide();
  void convert();
  void convertOne(Entry& e);
  void end(Entry& e, const std::string& status, const std::string& reason);
  // Runs `work` on up to `threads` threads over the entries `wanted`,
  // showing progress until all are through.
  template <typename Wanted, typename Work>
  void pool(int threads, Wanted wanted, Work work, bool live);
  void report(std::vector<FileOutcome>& ended, std::vector<FileOutcome>& begun);
  void flush();  // reports what is queued now

  const BatchSettings& settings;
  BatchProgress progress;
  std::vector<Entry> entries;
  std::vector<FileOutcome> notes;  // of the folder walk
  int unreadable = 0;              // files of folders no reader takes
  // Beside the media files of the folders; only --json lists them.
  std::vector<std::string> companions;

  std::mutex mutex;
  hosts::Wakeup changed;  // an event is queued, a pool thread ended, or a stop came
  // Outcomes and starts not shown yet. GUARDED_BY(mutex)
  std::vector<FileOutcome> endedQueue, startedQueue;
  BatchTally tally;  // GUARDED_BY(mutex)
};

void Batch::end(Entry& e, const std::string& status, const std::string& reason) {
  e.ended = true;
  e.outcome.status = status;
  e.outcome.reason = reason;
  e.outcome.inputBytes = fileSize(e.input.path);
  std::lock_guard<std::mutex> guard(mutex);
  if (status == "done") ++tally.done;
  if (status == "failed") ++tally.failed;
  if (status == "skipped") ++tally.skipped;
  endedQueue.push_back(e.outcome);
  changed.notify();
}

template <typename Wanted, typename Work>
void Batch::pool(int threads, Wanted wanted, Work work, bool live) {
  std::vector<Entry*> todo;
  for (Entry& e : entries) {
    if (wanted(e)) todo.push_back(&e);
  }
  size_t next = 0;
  // The workers count `active` down under the lock while more start.
  const int count = std::min<int>(threads, todo.size());
  int active = count;
  std::vector<std::thread> workers;
  for (int i = 0; i < count; ++i) {
    workers.emplace_back([&] {
      for (;;) {
        Entry* e;
        {
          std::lock_guard<std::mutex> guard(mutex);
          if (next == todo.size() || stopRequested()) break;
          e = todo[next++];
          if (live) --tally.left;
        }
        work(*e);
      }
      std::lock_guard<std::mutex> guard(mutex);
      --active;
      changed.notify();
    });
  }
  // Wakes on every start and end and on a stop request; on a clock only
  // while live lines are redrawn or a stop must be repeated to the files
  // that started since.
  for (bool last = false; !last;) {
    std::vector<FileOutcome> ended, begun;
    std::vector<RunningFile> running;
    BatchTally now;
    bool ticks = (live && settings.progress != ProgressMode::None) || stopRequested();
    bool pending;
    {
      std::lock_guard<std::mutex> guard(mutex);
      pending = active == 0 || !endedQueue.empty() || !startedQueue.empty();
    }
    // A notify between the look and the wait is kept by the pipe.
    if (!pending) changed.wait(std::chrono::milliseconds(ticks ? 100 : -1));
    {
      std::lock_guard<std::mutex> guard(mutex);
      last = active == 0;
      ended.swap(endedQueue);
      begun.swap(startedQueue);
      for (Entry* e : todo) {
        if (!e->converting) continue;
        // Repeated while the file runs: a stop that came before its tool
        // started must still reach it.
        if (stopRequested()) e->file->session.facade->cancelConversion();
        RunningFile f{e->input.path, e->file->session.facade->getProgress(),
                      std::chrono::duration<double>(Clock::now() - e->started).count()};
        if (f.elapsed > 0 && e->duration > 0) f.speed = f.fraction * e->duration / f.elapsed;
        running.push_back(f);
      }
      now = tally;
    }
    report(ended, begun);
    if (live) progress.update(running, now);
  }
  for (std::thread& t : workers) t.join();
}

void Batch::flush() {
  std::vector<FileOutcome> ended, begun;
  {
    std::lock_guard<std::mutex> guard(mutex);
    ended.swap(endedQueue);
    begun.swap(startedQueue);
  }
  report(ended, begun);
}

void Batch::report(std::vector<FileOutcome>& ended, std::vector<FileOutcome>& begun) {
  for (const FileOutcome& o : begun) progress.started(o.source, o.output);
  for (const FileOutcome& o : ended) progress.ended(o);
}

void Batch::planOne(Entry& e) {
  FileConversion& f = *e.file;
  if (planConversion(f, settings.conversion, e.input.subfolder)) {
    e.planned = true;
    e.duration = f.session.facade->getDuration();
    return;
  }
  // A file of a folder that only the reader could judge is skipped when it
  // cannot read it; one that looks like media is broken, and that fails.
  if (f.unreadable && e.input.fromFolder && e.input.kind != hosts::FileKind::Media) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      ++unreadable;
    }
    end(e, "skipped", kNoReader);
    return;
  }
  e.outcome.subject = f.subject;
  end(e, "failed", f.reason);
}

void Batch::plan() {
  // Reading and matching need not wait for one another's turn: the engine's
  // throttles pace them, and the outputs are decided once all are planned.
  pool(
      std::max(settings.jobs, 3), [](Entry&) { return true; }, [this](Entry& e) { planOne(e); },
      false);
}

void Batch::decide() {
  std::vector<hosts::PlannedOutput> planned;
  std::vector<Entry*> which;
  for (Entry& e : entries) {
    if (!e.planned) continue;
    planned.push_back({e.input.path, e.file->planned});
    which.push_back(&e);
  }
  auto decisions =
      hosts::decideOutputs(planned, settings.conversion.shared.extraFiles, settings.existing);
  for (size_t i = 0; i < which.size(); ++i) {
    Entry& e = *which[i];
    e.outcome.output = e.file->planned;
    if (decisions[i].verdict == hosts::Verdict::Convert) {
      // A setting the plan cannot apply is said, not dropped in silence.
      for (const std::string& note : e.file->notes) progress.note(e.input.path + ": " + note);
      // A folder's tree is mirrored under -o, which must exist itself.
      if (!e.input.subfolder.empty() && !settings.conversion.folder.empty() &&
          std::filesystem::is_directory(settings.conversion.folder)) {
        std::error_code ignored;
        std::filesystem::create_directories(e.file->folder, ignored);
      }
      continue;
    }
    e.planned = false;
    e.file->status = ExitFailure;
    end(e, decisions[i].verdict == hosts::Verdict::Skip ? "skipped" : "failed",
        decisions[i].reason);
  }
  std::lock_guard<std::mutex> guard(mutex);
  tally.left = static_cast<int>(
      std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.planned; }));
}

void Batch::convertOne(Entry& e) {
  {
    std::lock_guard<std::mutex> guard(mutex);
    e.started = Clock::now();
    e.converting = true;
    startedQueue.push_back(e.outcome);
    changed.notify();
  }
  bool converted = runConversion(*e.file, settings.conversion);
  {
    std::lock_guard<std::mutex> guard(mutex);
    e.converting = false;
  }
  e.outcome.seconds = std::chrono::duration<double>(Clock::now() - e.started).count();
  if (converted) {
    e.outcome.output = e.file->output;
    e.outcome.outputBytes = fileSize(e.file->output);
    end(e, "done", "");
  } else {
    end(e, e.file->status == ExitInterrupted ? "interrupted" : "failed", e.file->reason);
  }
}

void Batch::convert() {
  pool(
      settings.jobs, [](Entry& e) { return e.planned; }, [this](Entry& e) { convertOne(e); }, true);
}

int Batch::run() {
  wakeOnStop(&changed);
  for (const FileOutcome& note : notes) progress.ended(note);
  plan();
  if (!stopRequested()) decide();
  flush();  // every refusal is shown before the first conversion starts
  if (!stopRequested()) convert();
  progress.finish();
  if (unreadable > 0) {
    progress.note(std::to_string(unreadable) + " file" + (unreadable == 1 ? "" : "s") +
                  " skipped that no reader understands");
  }
  int status = ExitSuccess;
  for (const FileOutcome& note : notes) {
    if (note.status == "failed") status = ExitFailure;
  }
  for (const Entry& e : entries) {
    if (status == ExitSuccess && e.ended && e.outcome.status == "failed") status = e.file->status;
  }
  if (settings.jsonSummary) {
    nlohmann::ordered_json summary = nlohmann::ordered_json::array();
    std::vector<const FileOutcome*> all;
    for (const FileOutcome& note : notes) all.push_back(&note);
    for (const Entry& e : entries) {
      if (e.ended) all.push_back(&e.outcome);
    }
    std::vector<FileOutcome> companionOutcomes;
    for (const std::string& path : companions) {
      companionOutcomes.push_back({path, "", "companion", "", "-", 0.0, fileSize(path), 0});
    }
    for (const FileOutcome& o : companionOutcomes) all.push_back(&o);
    for (const FileOutcome* o : all) {
      summary.push_back({{"source", o->source},
                         {"output", o->status == "done" ? o->output : ""},
                         {"status", o->status},
                         {"reason", o->reason},
                         {"seconds", o->seconds},
                         {"input_bytes", o->inputBytes},
                         {"output_bytes", o->outputBytes}});
    }
    std::printf("%s\n", jsonText(summary).c_str());
  } else {
    for (const Entry& e : entries) {
      if (e.ended && e.outcome.status == "done") std::printf("%s\n", e.outcome.output.c_str());
    }
  }
  std::fflush(stdout);
  return stopRequested() ? ExitInterrupted : status;
}

}  // namespace

void addBatchOptions(CLI::App& command, bool& overwrite, bool& skipExisting,
                     hosts::InputFilter& filter) {
  CLI::Option* replace =
      command.add_flag("--overwrite", overwrite, "replace an existing output (only on success)");
  command.add_flag("--skip-existing", skipExisting, "skip a file whose output exists")
      ->excludes(replace);
  command.add_option("--include", filter.include, "in folders, take only files matching GLOB")
      ->option_text("GLOB");
  command.add_option("--exclude", filter.exclude, "in folders, leave out files matching GLOB")
      ->option_text("GLOB");
}

ProgressMode progressMode(const std::string& name, bool quiet) {
  if (name == "json") return ProgressMode::Json;
  if (name == "bar") return ProgressMode::Bar;
  if (name == "plain") return ProgressMode::Plain;
  if (quiet) return ProgressMode::None;
  return ::isatty(STDERR_FILENO) ? ProgressMode::Bar : ProgressMode::Plain;
}

int runBatch(const hosts::InputList& inputs, const BatchSettings& settings) {
  Batch batch(inputs, settings);
  int status = batch.run();
  wakeOnStop(nullptr);
  return status;
}

}  // namespace vexa::cli
