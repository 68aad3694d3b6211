// vexa worker [--jobs N] [--follow] [--lease SECONDS] [--attempts N] [--queue URL]
// [--path-map SERVER_PREFIX=LOCAL_PREFIX ...] [--allow DIR ...]: runs
// the queue's jobs until none is pending; --follow keeps waiting for more.
// Ctrl-C cancels the running jobs and returns them to pending at once.
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/queue_options.h"
#include "cli/user_settings.h"
#include "cli/worker_host.h"

namespace vexa::cli {
namespace {

// The values the parser writes into; the initializers are what holds when an option is absent.
// `attempts` borrows the queue's own default so the two can't drift apart.
struct WorkerOptions {
  std::string queue, progress;
  int jobs = 1, attempts = hosts::QueueOptions{}.maxAttempts;
  bool follow = false;
  double lease = 30.0;
  std::vector<std::string> pathMaps, allowed;
};

void registerWorker(CLI::App& app, const GlobalOptions& globals, int& status) {
  CLI::App* command = app.add_subcommand("worker", "run the queue's jobs");
  // Shared because the parser keeps references to these fields and the callback reads them after
  // this function has returned; the callback's copy of the pointer keeps them alive.
  auto o = std::make_shared<WorkerOptions>();
  addQueueOption(*command, o->queue);
  command->add_option("--jobs", o->jobs, "run up to N jobs at once")
      ->option_text("N")
      ->check(CLI::Range(1, 64));
  command->add_flag("--follow", o->follow, "keep waiting for new jobs");
  addAttemptsOption(*command, o->attempts);
  command
      ->add_option("--lease", o->lease,
                   "seconds a job stays this worker's without a renewal (renewed every third)")
      ->option_text("SECONDS")
      ->check(CLI::Range(0.3, 86400.0));
  command
      ->add_option("--path-map", o->pathMaps,
                   "read the queue's paths under SERVER_PREFIX from LOCAL_PREFIX here (repeatable)")
      ->option_text("SERVER_PREFIX=LOCAL_PREFIX");
  command
      ->add_option("--allow", o->allowed,
                   "run only jobs whose files lie under DIR (repeatable; default: the "
                   "--path-map folders, or anywhere without them)")
      ->option_text("DIR")
      ->check(CLI::ExistingDirectory);
  command->add_option("--progress", o->progress, "how progress is shown")
      ->option_text("bar|plain|json")
      ->check(CLI::IsMember({"bar", "plain", "json"}));
  command->callback([&globals, &status, o, command] {
    applyEngineOutput(globals);
    std::optional<hosts::UserConfig> userSettings = loadUserSettings(status);
    if (!userSettings) return;
    // Must come before settings.jobs is filled below, or a jobs line in the settings file would
    // have no effect.
    takeJobsSetting(*userSettings, *command, o->jobs);
    ProgressMode mode = progressMode(o->progress, globals.quiet);
    hosts::WorkerSettings settings = commandWorkerSettings(mode);
    try {
      // Done before the queue is opened, so a malformed pair ends with the usage status and leaves
      // the queue alone.
      for (const std::string& pair : o->pathMaps) settings.pathMap.add(pair);
    } catch (const std::invalid_argument& e) {
      printError(e.what());
      status = ExitUsage;
      return;
    }
    catchStopSignals();
    auto queue = openQueueOrSay(o->queue, {.maxAttempts = o->attempts});
    if (!queue) {
      status = ExitFailure;
      return;
    }
    // Only a notice: the worker still starts on a paused queue. A queue error here is swallowed so
    // that it isn't reported twice.
    try {
      if (queue->paused()) {
        printError("the queue is paused: no job starts until `vexa queue resume`");
      }
    } catch (const hosts::QueueError&) {
      // Said by the first take, which meets the same trouble.
    }
    // --allow replaces the path map's folders and does not add to them: with both given, a mapped
    // folder outside the --allow list is not allowed. With neither, the list is empty.
    settings.allowedRoots = !o->allowed.empty() ? o->allowed : settings.pathMap.localPrefixes();
    settings.jobs = o->jobs;
    settings.follow = o->follow;
    // The worker counts in whole milliseconds, so 0.3 becomes 300. Rounding keeps a product that
    // lands just under a whole number from losing a millisecond.
    settings.leaseMillis = std::llround(o->lease * 1000);
    // Called while the worker idles, so the counts are read afresh from the queue. It holds
    // `queue` by reference, which works because the queue is declared earlier and outlives the
    // report. One pending job reads "watching the queue, 1 job waiting".
    TerminalReport report(mode, [&queue]() -> std::string {
      try {
        int64_t pending = queue->counts().pending;
        std::string text = "watching the queue, " + std::to_string(pending) +
                           (pending == 1 ? " job" : " jobs") + " waiting";
        // With nothing pending the pause holds nothing up, so the second question to the queue is
        // skipped.
        if (pending > 0 && queue->paused()) text += " (paused until `vexa queue resume`)";
        return text;
      } catch (const hosts::QueueError&) {
        return "";  // the next take says what is wrong
      }
    });
    // Declared after the queue and the report it uses, so it is destroyed before them. run()
    // blocks, and its end becomes the command's exit status.
    hosts::QueueWorker worker(*queue, settings, report);
    status = exitStatus(worker.run());
  });
}

CommandRegistration registration(71, &registerWorker);

}  // namespace
}  // namespace vexa::cli
