#include "cli/batch_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/json_text.h"
#include "cli/list_text.h"
#include "cli/one_line.h"
#include "cli/plan_text.h"
#include "cli/read_ahead_feed.h"
#include "cli/shell_line.h"
#include "hosts/worker/wakeup.h"

namespace vexa::cli {
namespace {

using Clock = std::chrono::steady_clock;

const char kNoReader[] = "no reader understands it";

// How many files may wait planned for their conversion: enough that a free
// slot finds the next one planned (the reads themselves run further ahead,
// read_ahead_feed.h), few enough that a folder of any size holds only these
// files' plans.
size_t plannedAhead(int jobs) { return 8 + 4 * static_cast<size_t>(jobs); }

// A file that cannot be looked up counts as 0 bytes, so a missing size never turns into a failure
// of its own.
int64_t fileSize(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

struct Entry {
  hosts::BatchInput input;
  // From its planning's start to its end: the plan and the conversion.
  std::unique_ptr<FileConversion> file;
  int status = ExitSuccess;  // the exit status its failure asks for
  bool planned = false;      // read and matched, output decided to be written
  bool through = false;      // its planning has ended, either way. GUARDED_BY(Batch::mutex)
  bool waiting = false;      // counted in Batch::waiting. GUARDED_BY(Batch::mutex)
  bool ended = false;        // has its outcome
  double duration = 0.0;     // of the media, for the speed
  Clock::time_point started;
  FileOutcome outcome;
};

std::vector<std::string> sourcesOf(const hosts::InputList& inputs) {
  std::vector<std::string> sources;
  for (const hosts::BatchInput& input : inputs.inputs) sources.push_back(input.path);
  return sources;
}

class Batch {
 public:
  Batch(const hosts::InputList& inputs, const BatchSettings& settings)
      : settings(settings),
        progress(stderr, settings.progress),
        outputs(sourcesOf(inputs), settings.conversion.shared.extraFiles, settings.existing) {
    for (const hosts::BatchInput& input : inputs.inputs) {
      Entry& e = entries.emplace_back();
      e.input = input;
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
  void planOne(Entry& e);
  void decideOne(Entry& e);
  void convertOne(Entry& e);
  // Records how `e` ended and lets its plan go.
  void end(Entry& e, const std::string& status, const std::string& reason);
  // Ends `e` failed when its file was replaced since the walk found it.
  bool refusedAsSwapped(Entry& e);
  // Plans the entries on up to max(jobs, 3) threads and converts them on
  // up to `jobs`, showing progress until all are through. A file starts
  // once it and every file before it are planned and its output decided,
  // so a big folder starts converting long before its last file is read;
  // the files named on the command line are all decided before the first
  // start, so their refusals come first. Past those, planning stays at
  // most plannedAhead files ahead of the conversions.
  void stream();
  void stopWaiting(Entry& e);  // REQUIRES(mutex)
  void report(std::vector<FileOutcome>& ended, std::vector<FileOutcome>& begun);
  void flush();  // reports what is queued now

  const BatchSettings& settings;
  BatchProgress progress;
  SidecarIndex sidecars;  // each source folder read once
  std::vector<Entry> entries;
  std::vector<FileOutcome> notes;  // of the folder walk
  int unreadable = 0;              // files of folders no reader takes
  // Beside the media files of the folders; only --json lists them.
  std::vector<std::string> companions;
  hosts::OutputPlanner outputs;  // used by the thread that runs the batch

  std::mutex mutex;
  hosts::Wakeup changed;  // an event is queued, a pool thread ended, or a stop came
  // Outcomes and starts not shown yet. GUARDED_BY(mutex)
  std::vector<FileOutcome> endedQueue, startedQueue;
  BatchTally tally;                // GUARDED_BY(mutex)
  std::vector<Entry*> converting;  // GUARDED_BY(mutex)
  // Files planning or planned that have neither started nor ended.
  size_t waiting = 0;                   // GUARDED_BY(mutex)
  std::condition_variable roomChanged;  // waiting dropped, or a stop came
};

void Batch::end(Entry& e, const std::string& status, const std::string& reason) {
  e.ended = true;
  e.outcome.status = status;
  e.outcome.reason = reason;
  e.outcome.inputBytes = fileSize(e.input.path);
  if (e.file) e.status = e.file->status;
  e.file.reset();
  std::lock_guard<std::mutex> guard(mutex);
  if (status == "done") ++tally.done;
  if (status == "failed") ++tally.failed;
  if (status == "skipped") ++tally.skipped;
  stopWaiting(e);
  endedQueue.push_back(e.outcome);
  changed.notify();
}

void Batch::stopWaiting(Entry& e) {
  if (!e.waiting) return;
  e.waiting = false;
  --waiting;
  roomChanged.notify_all();
}

void Batch::stream() {
  const size_t count = entries.size();
  size_t barrier = 0;  // no file starts before this many are decided
  for (size_t i = 0; i < count; ++i) {
    if (!entries[i].input.fromFolder) barrier = i + 1;
  }
  // GUARDED_BY(mutex):
  size_t nextPlan = 0;
  std::deque<Entry*> ready;  // decided to be converted, not started yet
  bool allDecided = false;
  std::condition_variable readyChanged;
  const int planners = static_cast<int>(std::min<size_t>(std::max(settings.jobs, 3), count));
  const int converters = static_cast<int>(std::min<size_t>(settings.jobs, count));
  const size_t ahead = plannedAhead(settings.jobs);
  int active = planners + converters;
  auto leave = [&] {
    std::lock_guard<std::mutex> guard(mutex);
    --active;
    changed.notify();
  };
  // Plans take their files' descriptions from reads of many files at once.
  std::vector<std::string> paths;
  for (const Entry& e : entries) paths.push_back(e.input.path);
  ReadAheadFeed feed(std::move(paths));
  std::vector<std::thread> threads;
  for (int i = 0; i < planners; ++i) {
    threads.emplace_back([&] {
      for (;;) {
        Entry* e;
        size_t index;
        {
          std::unique_lock<std::mutex> lock(mutex);
          // The files before the barrier are all decided before any starts.
          roomChanged.wait(lock, [&] {
            return nextPlan == count || stopRequested() || nextPlan < barrier || waiting < ahead;
          });
          if (nextPlan == count || stopRequested()) break;
          index = nextPlan++;
          e = &entries[index];
          e->waiting = true;
          ++waiting;
        }
        feed.waitFor(index);
        planOne(*e);
        std::lock_guard<std::mutex> guard(mutex);
        e->through = true;
        changed.notify();
      }
      leave();
    });
  }
  for (int i = 0; i < converters; ++i) {
    threads.emplace_back([&] {
      for (;;) {
        Entry* e;
        {
          std::unique_lock<std::mutex> lock(mutex);
          readyChanged.wait(lock, [&] { return !ready.empty() || allDecided; });
          if (ready.empty() || stopRequested()) break;
          e = ready.front();
          ready.pop_front();
        }
        convertOne(*e);
      }
      leave();
    });
  }
  // Wakes on every plan, start and end and on a stop request; on a clock
  // only while live lines are redrawn or a stop must be repeated to the
  // files that started since.
  size_t decided = 0, released = 0;
  for (bool last = false; !last;) {
    std::vector<FileOutcome> ended, begun;
    std::vector<RunningFile> running;
    BatchTally now;
    bool ticks = settings.progress != ProgressMode::None || stopRequested();
    bool pending;
    {
      std::lock_guard<std::mutex> guard(mutex);
      pending = active == 0 || !endedQueue.empty() || !startedQueue.empty() ||
                (decided < count && entries[decided].through);
    }
    // A notify between the look and the wait is kept by the pipe.
    if (!pending) changed.wait(std::chrono::milliseconds(ticks ? 100 : -1));
    // Decided in the run's order, as far as planning has come.
    std::vector<Entry*> planned;
    {
      std::lock_guard<std::mutex> guard(mutex);
      while (decided + planned.size() < count && entries[decided + planned.size()].through) {
        planned.push_back(&entries[decided + planned.size()]);
      }
    }
    for (Entry* e : planned) decideOne(*e);
    decided += planned.size();
    if (!planned.empty()) flush();  // a refusal is shown before the starts it allows
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (decided >= barrier) {
        for (; released < decided; ++released) {
          if (entries[released].planned) ready.push_back(&entries[released]);
        }
      }
      if (decided == count || stopRequested()) allDecided = true;
    }
    readyChanged.notify_all();
    if (stopRequested()) roomChanged.notify_all();
    {
      std::lock_guard<std::mutex> guard(mutex);
      last = active == 0;
      ended.swap(endedQueue);
      begun.swap(startedQueue);
      for (Entry* e : converting) {
        // Repeated while the file runs: a stop that came before its tool
        // started must still reach it.
        if (stopRequested()) cancelConversion(*e->file);
        RunningFile f{e->input.path, conversionProgress(*e->file),
                      std::chrono::duration<double>(Clock::now() - e->started).count()};
        if (f.elapsed > 0 && e->duration > 0) f.speed = f.fraction * e->duration / f.elapsed;
        if (!e->file->split) f.addFigures(e->file->session.delegate->lastProgress());
        running.push_back(f);
      }
      // Not started yet: waiting, or not decided so far.
      tally.left = static_cast<int>(ready.size() + (count - decided));
      now = tally;
    }
    report(ended, begun);
    progress.update(running, now);
  }
  for (std::thread& t : threads) t.join();
}

// For outcomes queued while no pool loop is running to show them, as decide does.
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
  // Starts go first, so a file that began and ended between two looks is still shown in that
  // order.
  for (const FileOutcome& o : begun) progress.started(o.source, o.output);
  for (const FileOutcome& o : ended) progress.ended(o);
}

bool Batch::refusedAsSwapped(Entry& e) {
  std::optional<std::string> why = hosts::sourceSwapped(e.input);
  if (!why) return false;
  if (e.file) e.file->status = ExitFailure;
  e.status = ExitFailure;
  end(e, "failed", *why);
  return true;
}

void Batch::planOne(Entry& e) {
  if (refusedAsSwapped(e)) return;
  e.file = std::make_unique<FileConversion>();
  FileConversion& f = *e.file;
  f.path = e.input.path;
  f.sidecars = &sidecars;
  // A folder's file is read only if it is still the file the walk found.
  f.session.hold = SourceIdentity{e.input.device, e.input.inode, false};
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

// The file's plan on stdout, headed by its source: where the output goes,
// what each stream becomes and why, and every command, one shell line each.
void showPlan(FileConversion& file, const std::string& source) {
  MatchPlan plan = file.session.facade->matchPlan(file.folder, file.base);
  std::string text = planText(plan, file.planned);
  if (file.split) text += "chunks: " + file.split->note + "\n";
  text += "commands:\n";
  for (const PlannedCommand& c : plan.commands) text += "  " + shellLine(c) + "\n";
  std::printf("%s\n%s", source.c_str(), indented(text, "  ").c_str());
  std::fflush(stdout);
}

void Batch::decideOne(Entry& e) {
  if (!e.planned) return;  // it ended in planning
  hosts::OutputDecision decision = outputs.decide({e.input.path, e.file->planned});
  e.outcome.output = e.file->planned;
  if (decision.verdict == hosts::Verdict::Convert && settings.dryRun) {
    showPlan(*e.file, e.input.path);
    e.planned = false;
    end(e, "planned", "");
    return;
  }
  if (decision.verdict == hosts::Verdict::Convert) {
    // A setting the plan cannot apply is said, not dropped in silence.
    for (const std::string& note : e.file->notes) progress.note(e.input.path + ": " + note);
    // A folder's tree is mirrored under -o, which must exist itself.
    if (!e.input.subfolder.empty() && !settings.conversion.folder.empty() &&
        std::filesystem::is_directory(settings.conversion.folder)) {
      std::error_code ignored;
      std::filesystem::create_directories(e.file->folder, ignored);
    }
    return;
  }
  e.planned = false;
  e.file->status = ExitFailure;
  end(e, decision.verdict == hosts::Verdict::Skip ? "skipped" : "failed", decision.reason);
}

void Batch::convertOne(Entry& e) {
  if (refusedAsSwapped(e)) return;  // since it was planned
  {
    std::lock_guard<std::mutex> guard(mutex);
    e.started = Clock::now();
    converting.push_back(&e);
    stopWaiting(e);
    startedQueue.push_back(e.outcome);
    changed.notify();
  }
  bool converted = runConversion(*e.file, settings.conversion);
  {
    std::lock_guard<std::mutex> guard(mutex);
    converting.erase(std::find(converting.begin(), converting.end(), &e));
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

int Batch::run() {
  wakeOnStop(&changed);
  for (const FileOutcome& note : notes) progress.ended(note);
  Clock::time_point begun = Clock::now();
  stream();
  flush();
  progress.finish();
  if (stopRequested() && settings.progress != ProgressMode::None &&
      settings.progress != ProgressMode::Json) {
    std::vector<std::string> cancelled;
    int kept = 0;
    for (const Entry& e : entries) {
      if (e.ended && e.outcome.status == "interrupted") cancelled.push_back(e.input.path);
      if (e.ended && e.outcome.status == "done") ++kept;
    }
    progress.note("stopped: " +
                  (cancelled.empty() ? std::string("nothing was converting")
                                     : "cancelled " + joinedList(cancelled)) +
                  "; kept " + std::to_string(kept) + " finished output" + (kept == 1 ? "" : "s") +
                  ", every earlier file left as it was");
  }
  {
    std::lock_guard<std::mutex> guard(mutex);
    progress.summary(tally, std::chrono::duration<double>(Clock::now() - begun).count());
  }
  if (unreadable > 0) {
    progress.note(std::to_string(unreadable) + " file" + (unreadable == 1 ? "" : "s") +
                  " skipped that no reader understands");
  }
  int status = ExitSuccess;
  for (const FileOutcome& note : notes) {
    if (note.status == "failed") status = ExitFailure;
  }
  for (const Entry& e : entries) {
    if (status == ExitSuccess && e.ended && e.outcome.status == "failed") status = e.status;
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
      summary.push_back(versioned({{"source", o->source},
                                   {"output", o->status == "done" ? o->output : ""},
                                   {"status", o->status},
                                   {"reason", o->reason},
                                   {"seconds", o->seconds},
                                   {"input_bytes", o->inputBytes},
                                   {"output_bytes", o->outputBytes}}));
    }
    std::printf("%s\n", jsonText(summary).c_str());
  } else {
    for (const Entry& e : entries) {
      if (e.ended && e.outcome.status == "done") {
        std::printf("%s\n", oneLine(e.outcome.output).c_str());
      }
    }
  }
  std::fflush(stdout);
  return stopRequested() ? stoppedStatus() : status;
}

}  // namespace

// CLI11 writes to these references while parsing, so they must live until then.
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
  // A terminal that cannot move its cursor, or a user who asked for plain
  // output, gets lines.
  const char* term = std::getenv("TERM");
  bool plainTerminal = (term != nullptr && std::string(term) == "dumb") ||
                       (std::getenv("NO_COLOR") != nullptr && *std::getenv("NO_COLOR") != '\0');
  return ::isatty(STDERR_FILENO) && !plainTerminal ? ProgressMode::Bar : ProgressMode::Plain;
}

int runBatch(const hosts::InputList& inputs, const BatchSettings& settings) {
  Batch batch(inputs, settings);
  int status = batch.run();
  // Takes back the pointer to the batch's own wake-up while the batch still exists; a later stop
  // would otherwise reach a destroyed object.
  wakeOnStop(nullptr);
  return status;
}

}  // namespace vexa::cli
