// vexa watch DIR... --to DEST [-o OUT] [--jobs N] [--move-done DIR]
// [--settle SECONDS] [--rescan SECONDS] [--attempts N] [--queue URL]
// [conversion options]:
// adds every media file that appears in the folders (and those there
// already) to the queue and works through it, until Ctrl-C. Restart-safe
// through the queue: a file done before is not added again unless it
// changed, and then its new job replaces the earlier one and its output.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "cli/batch_run.h"
#include "cli/command.h"
#include "cli/conversion_options.h"
#include "cli/destination_code.h"
#include "cli/exit_status.h"
#include "cli/queue_options.h"
#include "cli/user_settings.h"
#include "cli/worker_host.h"
#include "hosts/queue/source_job.h"
#include "hosts/watch/done_move.h"
#include "hosts/watch/folder_watch.h"
#include "hosts/watch/watched_job.h"

namespace vexa::cli {
namespace {

namespace fs = std::filesystem;

struct WatchOptions {
  std::string queue, destination, folder, moveDone, progress;
  std::vector<std::string> roots;
  hosts::InputFilter filter;
  JobOptions job;
  int jobs = 1, attempts = hosts::QueueOptions{}.maxAttempts;
  double settle = 3.0, rescan = 60.0;
};

std::string absolute(const std::string& path) {
  std::error_code error;
  return fs::absolute(path, error).lexically_normal().string();
}

// True when a reader understands `path` (so a stray text file is not queued).
bool readable(const std::string& path) {
  Session session;
  session.report = [](const std::string&) {};
  session.hold = SourceIdentity{0, 0, true};  // a link is no source of a watch
  int status = ExitSuccess;
  return openSession(session, path, SharedOptions{}, status);
}

// Adds what `watch` finds to `queue` until a stop request; `settling`
// follows how many files are not complete yet. The watch answers a file
// once, so what it found while the queue could not be reached waits here
// and is added once the queue answers again.
void addFound(hosts::FolderWatch& watch, hosts::JobQueue& queue, const WatchOptions& o,
              const hosts::JobRecord& model, hosts::QueueWorker& worker,
              std::atomic<size_t>& settling) {
  std::vector<hosts::BatchInput> unsent;
  while (!stopRequested()) {
    settling = watch.waiting();
    for (const hosts::InputNote& note : watch.takeProblems()) {
      printError(note.path + ": " + note.reason);
    }
    std::vector<hosts::BatchInput> found = watch.poll(std::chrono::milliseconds(500));
    found.insert(found.begin(), unsent.begin(), unsent.end());
    unsent.clear();
    for (size_t i = 0; i < found.size(); ++i) {
      const hosts::BatchInput& input = found[i];
      std::string gone;  // meanwhile: nothing to add
      std::optional<hosts::JobRecord> job =
          hosts::sourceJob(model, input.path,
                           o.folder + (input.subfolder.empty() ? "" : "/" + input.subfolder), gone);
      if (!job) continue;
      try {
        // Only a file neither its name nor its first bytes tell about is
        // read first; a broken media file is a job that fails with why.
        if (input.kind == hosts::FileKind::Unknown && !readable(input.path)) continue;
        if (hosts::addWatchedFile(queue, *job)) worker.nudge();
      } catch (const hosts::QueueError& e) {
        unsent.assign(found.begin() + static_cast<std::ptrdiff_t>(i), found.end());
        size_t waiting = unsent.size();
        printError(std::string(e.what()) + " (" + std::to_string(waiting) +
                   (waiting == 1 ? " file waits" : " files wait") + " to be added)");
        break;
      }
    }
  }
}

void registerWatch(CLI::App& app, const GlobalOptions& globals, int& status) {
  CLI::App* command =
      app.add_subcommand("watch", "convert every media file that appears in folders");
  auto o = std::make_shared<WatchOptions>();
  addQueueOption(*command, o->queue);
  command->add_option("DIR", o->roots, "folders to watch")
      ->required()
      ->check(CLI::ExistingDirectory);
  command->add_option("--to", o->destination, "destination code")->required()->option_text("DEST");
  command
      ->add_option("-o", o->folder, "output folder (required unless the settings file gives one)")
      ->option_text("DIR");
  command->add_option("--jobs", o->jobs, "convert up to N files at once")
      ->option_text("N")
      ->check(CLI::Range(1, 64));
  command->add_option("--move-done", o->moveDone, "move a source here after its success")
      ->option_text("DIR");
  command
      ->add_option("--settle", o->settle,
                   "seconds a file's size must hold before it is taken (default 3)")
      ->option_text("SECONDS")
      ->check(CLI::Range(0.0, 3600.0));
  command
      ->add_option("--rescan", o->rescan,
                   "seconds between readings of the folders, for changes the watch was not "
                   "told of (default 60)")
      ->option_text("SECONDS")
      ->check(CLI::Range(0.1, 86400.0));
  addAttemptsOption(*command, o->attempts);
  command->add_option("--include", o->filter.include, "take only files matching GLOB")
      ->option_text("GLOB");
  command->add_option("--exclude", o->filter.exclude, "leave out files matching GLOB")
      ->option_text("GLOB");
  command->add_option("--progress", o->progress, "how progress is shown")
      ->option_text("bar|plain|json")
      ->check(CLI::IsMember({"bar", "plain", "json"}));
  addJobOptions(*command, o->job);
  command->callback([&globals, &status, o, command] {
    applyEngineOutput(globals);
    if (!resolveDestination(o->destination, status)) return;
    std::optional<hosts::UserConfig> userSettings = loadUserSettings(status);
    if (!userSettings) return;
    takeOutputSetting(*userSettings, o->folder);
    if (o->folder.empty()) {
      printError("watch needs -o DIR, the output folder (or an output line in " +
                 userSettings->path + ")");
      status = ExitUsage;
      return;
    }
    takeJobsSetting(*userSettings, *command, o->jobs);
    takeExistingSetting(*userSettings, o->job.overwrite, o->job.skipExisting);
    takeQualitySetting(*userSettings, o->job.conversion.shared.conversion);
    if (!checkConversionOptions(o->job.conversion.shared.conversion, o->destination, status)) {
      return;
    }
    if (!jobChunkSetting(o->job, status)) return;
    catchStopSignals();
    auto queue = openQueueOrSay(o->queue, {.maxAttempts = o->attempts});
    if (!queue) {
      status = ExitFailure;
      return;
    }
    std::vector<std::string> ignored = {o->folder};
    if (!o->moveDone.empty()) ignored.push_back(o->moveDone);
    std::unique_ptr<hosts::FolderWatch> watch;
    try {
      watch = std::make_unique<hosts::FolderWatch>(
          o->roots, std::chrono::milliseconds(std::llround(o->settle * 1000)), o->filter, ignored,
          std::chrono::milliseconds(std::llround(o->rescan * 1000)));
    } catch (const std::system_error& e) {
      printError(std::string(e.what()) + ": raise fs.inotify.max_user_instances or watches");
      status = ExitFailure;
      return;
    }
    hosts::JobRecord model;
    model.destination = o->destination;
    model.options = recordedOptions(o->job);
    model.definitionHash = definitionHash(globals);

    ProgressMode mode = progressMode(o->progress, globals.quiet);
    hosts::WorkerSettings settings = commandWorkerSettings(mode);
    settings.jobs = o->jobs;
    settings.follow = true;
    settings.refuseLinks = true;  // as the watch takes none
    std::vector<std::string> roots;
    for (const std::string& root : o->roots) roots.push_back(absolute(root));
    if (!o->moveDone.empty()) {
      settings.onDone = [o, roots](const hosts::JobRecord& job, const std::string&) {
        for (const std::string& root : roots) {
          if (!job.source.starts_with(root + "/")) continue;
          fs::path below = fs::path(job.source).lexically_relative(root).parent_path();
          if (auto why = hosts::moveDoneSource(job.source, below.string(), o->moveDone)) {
            printError(job.source + ": " + *why);
          }
          return;
        }
      };
    }
    std::atomic<size_t> settling{0};
    TerminalReport report(mode, [&] {
      size_t folders = o->roots.size(), files = settling;
      return "watching " + std::to_string(folders) + (folders == 1 ? " folder, " : " folders, ") +
             std::to_string(files) + (files == 1 ? " file" : " files") + " waiting";
    });
    hosts::QueueWorker worker(*queue, settings, report);
    std::thread adder([&] { addFound(*watch, *queue, *o, model, worker, settling); });
    status = exitStatus(worker.run());
    adder.join();
  });
}

CommandRegistration registration(72, &registerWatch);

}  // namespace
}  // namespace vexa::cli
