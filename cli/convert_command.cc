// vexa convert FILE... --to DEST [-o DIR] [--name BASE] [--pipe] [--jobs N]:
// reads, matches and converts every file, up to N at once, each through a
// facade of its own. Ctrl-C cancels every running conversion and
// ends with status 130 once the tools have stopped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/facade_session.h"
#include "cli/progress_display.h"
#include "cli/wakeup.h"

namespace vexa::cli {
namespace {

std::atomic<bool> gInterrupted{false};
std::atomic<Wakeup*> gWakeup{nullptr};  // the running command's, for the signal handler

void onInterrupt(int) {
  gInterrupted = true;
  if (Wakeup* wakeup = gWakeup.load()) wakeup->notify();
}

struct ConvertOptions {
  std::vector<std::string> files;
  std::string destination, folder, name;
  bool pipe = false;
  int jobs = 1;
  SharedOptions shared;
};

// One file on its way; `facade` is set while it is being worked on.
struct FileJob {
  std::string path;
  std::string source;    // `path` made absolute and normal, to compare with outputs
  std::string claim;     // the output it will write, once it may (GUARDED_BY(Run::mutex))
  bool settled = false;  // claimed its output or will write none (GUARDED_BY(Run::mutex))
  std::shared_ptr<ConverterInterface> facade;  // GUARDED_BY(Run::mutex)
  std::chrono::steady_clock::time_point started;
  int status = ExitSuccess;
  std::string output;
  bool done = false;  // GUARDED_BY(Run::mutex)
};

struct Run {
  std::mutex mutex;
  std::condition_variable settled;  // a file's `settled` became true
  std::vector<FileJob> files;
  // The --add files every conversion reads: as given, and comparable.
  std::vector<std::pair<std::string, std::string>> extras;
  size_t next = 0;  // GUARDED_BY(mutex)
  Wakeup changed;   // a file is done, or the run was interrupted
};

// `path` absolute, with symbolic links of its existing part resolved.
std::string comparable(const std::string& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::weakly_canonical(path, error);
  if (error) full = std::filesystem::absolute(path, error).lexically_normal();
  return full.string();
}

// Why no file can be made in `folder`; none when one can.
std::optional<std::string> unwritableFolder(const std::string& folder) {
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return std::nullopt;
}

// Marks `job` as done with claiming: the files after it may claim theirs.
void settle(Run& run, FileJob& job) {
  std::lock_guard<std::mutex> guard(run.mutex);
  job.settled = true;
  run.settled.notify_all();
}

// Lets `job` write `output` unless that would replace a file the run reads
// (a source or an --add file) or the output of a file before it; otherwise answers why not. Waits
// until every file before it has settled its own output, so the answer
// does not depend on which conversions run at the same time.
std::optional<std::string> claimOutput(Run& run, FileJob& job, const std::string& output) {
  std::string target = comparable(output);
  std::unique_lock<std::mutex> guard(run.mutex);
  run.settled.wait(guard, [&] {
    for (const FileJob& other : run.files) {
      if (&other == &job) return true;
      if (!other.settled) return false;
    }
    return true;
  });
  std::optional<std::string> clash;
  for (const auto& [path, extra] : run.extras) {
    if (extra == target) clash = output + " would replace " + path + ", a file of this run";
  }
  for (const FileJob& other : run.files) {
    if (clash) break;
    if (&other == &job) continue;
    if (other.source == target) {
      clash = output + " would replace " + other.path + ", a file of this run";
      break;
    }
    if (other.claim == target) {
      clash = output + " is already the output of " + other.path;
      break;
    }
  }
  if (!clash) job.claim = target;
  job.settled = true;
  run.settled.notify_all();
  return clash;
}

// Copies what the encoder writes into the named pipe at `pipe` to
// `partial` until `finished` is set and the pipe is drained. The pipe is
// opened for reading and writing, so it never reports an end; the tools
// have exited when `finished` is set, so whatever they wrote is in the pipe
// by then. It is read to the end even when `partial` cannot be written (the
// encoder would otherwise wait for a reader forever); the answer is then
// false and `failure` says why.
bool drainPipe(const std::string& pipe, int partial, const std::atomic<bool>& finished,
               const Wakeup& finishedCall, std::string& failure) {
  int in = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  if (in < 0) {
    failure = std::string("cannot open the pipe: ") + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  auto copy = [&] {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n > 0 && failure.empty() && ::write(partial, buffer, n) != n) {
      failure = std::string("cannot write the output: ") + std::strerror(errno);
    }
    return n > 0;
  };
  for (;;) {
    pollfd p[2] = {{in, POLLIN, 0}, {finishedCall.descriptor(), POLLIN, 0}};
    // Only without a wake-up pipe does `finished` need a look on a clock.
    ::poll(p, 2, finishedCall.descriptor() < 0 ? 100 : -1);
    if (finished) break;
    if (p[0].revents & POLLIN) copy();
  }
  while (copy()) {
  }
  ::close(in);
  return failure.empty();
}

// Converts through a named pipe and copies the stream into `target`. The
// copy goes to a partial file beside it that takes the target's name only
// when the conversion succeeded, so an existing file of that name is left
// alone on failure.
Completion convertThroughPipe(Session& session, const std::string& folder, const std::string& base,
                              FileJob& job) {
  ConverterInterface& f = *session.facade;
  f.startConversion(folder, base);
  std::string pipe = f.getFinalFile();
  job.output = folder + "/" + std::filesystem::path(pipe).filename().string();
  std::string partial = job.output + ".vexa-partial-XXXXXX";
  int out = ::mkstemp(partial.data());
  std::string failure;
  if (out < 0) failure = "cannot write " + job.output + ": " + std::strerror(errno);
  std::atomic<bool> finished{false};
  Wakeup finishedCall;
  std::thread reader([&] { drainPipe(pipe, out, finished, finishedCall, failure); });
  Completion end = session.delegate->wait();
  finished = true;
  finishedCall.notify();
  reader.join();
  ::unlink(pipe.c_str());
  if (out >= 0) {
    bool kept = ::fchmod(out, 0644) == 0;
    kept = ::close(out) == 0 && kept && failure.empty() && !end.error;
    if (kept && ::rename(partial.c_str(), job.output.c_str()) != 0) kept = false;
    if (!kept) ::unlink(partial.c_str());
    if (!kept && !end.error && failure.empty()) {
      failure = "cannot write " + job.output + ": " + std::strerror(errno);
    }
  }
  if (!end.error && !failure.empty()) end.error = ConverterError{"Error", 1, failure};
  return end;
}

void convertOne(Run& run, FileJob& job, const ConvertOptions& o) {
  Session session;
  {
    std::lock_guard<std::mutex> guard(run.mutex);
    job.facade = session.facade;
    job.started = std::chrono::steady_clock::now();
  }
  if (!openSession(session, job.path, o.shared, job.status)) return;
  ConverterInterface& f = *session.facade;
  std::filesystem::path source(job.path);
  std::string folder = !o.folder.empty()          ? o.folder
                       : source.has_parent_path() ? source.parent_path().string()
                                                  : ".";
  std::string base = !o.name.empty() ? o.name : source.stem().string();
  if (o.pipe) f.setBUsePipe(true);
  f.startMatch(o.destination);
  Completion end = session.delegate->wait();
  if (!end.error) {
    // The output is named only after the match; it must not replace what
    // another file of this run reads or writes.
    std::string output = f.matchPlan(folder, base).outputPath;
    if (std::optional<std::string> clash = claimOutput(run, job, output)) {
      job.status = ExitFailure;
      printError(job.path + ": " + *clash);
      return;
    }
    if (gInterrupted) {
      job.status = ExitInterrupted;
      return;
    }
    // The tools report a folder that cannot take the output only as a
    // missing file; say what is wrong before starting them.
    if (std::optional<std::string> why = unwritableFolder(folder)) {
      job.status = ExitFailure;
      printError(job.path + ": cannot write " + output + ": " + *why);
      return;
    }
    if (!o.pipe) {
      f.startConversion(folder, base);
      end = session.delegate->wait();
      job.output = f.getFinalFile();
    } else {
      end = convertThroughPipe(session, folder, base, job);
    }
  }
  if (!end.error) return;
  job.status = end.which == "match"             ? ExitNoMatch
               : end.error->domain == "ABORTED" ? ExitInterrupted
                                                : ExitFailure;
  std::string reason = reasonOf(*end.error);
  if (end.which == "conversion" && !end.error->reason && !f.errorString().empty()) {
    reason += ": " + f.errorString();
  }
  if (job.status != ExitInterrupted) printError(job.path + ": " + reason);
}

void worker(Run& run, const ConvertOptions& o) {
  for (;;) {
    FileJob* job;
    {
      std::lock_guard<std::mutex> guard(run.mutex);
      if (run.next == run.files.size() || gInterrupted) return;
      job = &run.files[run.next++];
    }
    convertOne(run, *job, o);
    settle(run, *job);
    std::lock_guard<std::mutex> guard(run.mutex);
    job->done = true;
    job->facade.reset();
    run.changed.notify();
  }
}

void registerConvert(CLI::App& app, const GlobalOptions& globals, int& status) {
  CLI::App* command = app.add_subcommand("convert", "convert media files for a destination");
  auto o = std::make_shared<ConvertOptions>();
  command->add_option("FILE", o->files, "media files")->required();
  command->add_option("--to", o->destination, "destination code")->required()->option_text("DEST");
  command->add_option("-o", o->folder, "output folder (default: the source's)")->option_text("DIR");
  command->add_option("--name", o->name, "output name without extension (one FILE only)")
      ->option_text("BASE");
  command->add_flag("--pipe", o->pipe, "let the encoder write into a named pipe");
  command->add_option("--jobs", o->jobs, "convert up to N files at once")
      ->option_text("N")
      ->check(CLI::Range(1, std::numeric_limits<int>::max()));
  addSharedOptions(*command, o->shared);
  command->callback([&globals, &status, o] {
    applyEngineOutput(globals);
    if (!o->name.empty() && o->files.size() > 1) {
      printError("--name needs exactly one FILE");
      status = ExitUsage;
      return;
    }
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    // The tools run in process groups of their own, so a stop request to
    // vexa must reach them through the engine: SIGTERM and SIGHUP cancel
    // like Ctrl-C does.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);

    Run run;
    gWakeup = &run.changed;
    for (const std::string& path : o->files) {
      run.files.emplace_back();
      run.files.back().path = path;
      run.files.back().source = comparable(path);
    }
    for (const std::string& extra : o->shared.extraFiles) {
      run.extras.emplace_back(extra, comparable(extra));
    }
    std::vector<std::thread> workers;
    for (int i = 0; i < std::min<int>(o->jobs, o->files.size()); ++i) {
      workers.emplace_back(worker, std::ref(run), std::cref(*o));
    }
    ProgressPrinter printer(stderr, ::isatty(STDERR_FILENO));
    bool terminal = ::isatty(STDERR_FILENO);
    auto lastLine = std::chrono::steady_clock::now();
    for (;;) {
      // Progress is redrawn every 0.1 s; without it, and before an
      // interrupt, only a file that is done needs a look.
      bool redraw = !globals.quiet || gInterrupted;
      run.changed.wait(std::chrono::milliseconds(redraw ? 100 : -1));
      std::vector<ProgressState> states;
      bool allDone = true;
      {
        std::lock_guard<std::mutex> guard(run.mutex);
        for (FileJob& job : run.files) {
          allDone = allDone && (job.done || (gInterrupted && !job.facade));
          if (!job.facade) continue;
          // Repeated while the file runs: a cancel that came before its
          // tool started must still reach it.
          if (gInterrupted) job.facade->cancelConversion();
          double elapsed =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - job.started).count();
          states.push_back({job.path, job.facade->getProgress(), elapsed});
        }
      }
      if (allDone) break;
      if (globals.quiet || states.empty()) continue;
      auto now = std::chrono::steady_clock::now();
      if (terminal) {
        std::string text;
        for (const ProgressState& s : states) text += (text.empty() ? "" : "  ") + composeBar(s);
        printer.show(text);
      } else if (now - lastLine >= std::chrono::seconds(1)) {
        for (const ProgressState& s : states) printer.show(composeLine(s));
        lastLine = now;
      }
    }
    for (std::thread& t : workers) t.join();
    gWakeup = nullptr;
    printer.finish();
    status = ExitSuccess;
    for (const FileJob& job : run.files) {
      if (job.status == ExitSuccess && job.done) std::printf("%s\n", job.output.c_str());
      if (status == ExitSuccess && job.status != ExitSuccess) status = job.status;
    }
    std::fflush(stdout);
    if (gInterrupted) status = ExitInterrupted;
  });
}

CommandRegistration registration(50, &registerConvert);

}  // namespace
}  // namespace vexa::cli
