// vexa queue add|list|status|retry|remove|pause|resume: the persistent job
// queue that `vexa worker` and `vexa watch` work through.
#include <cstdio>
#include <memory>

#include "cli/command.h"
#include "cli/conversion_options.h"
#include "cli/destination_code.h"
#include "cli/exit_status.h"
#include "cli/json_text.h"
#include "cli/one_line.h"
#include "cli/queue_options.h"
#include "cli/user_settings.h"
#include "hosts/batch/batch_inputs.h"
#include "hosts/queue/job_json.h"
#include "hosts/queue/retry_check.h"
#include "hosts/queue/source_job.h"
#include "hosts/queue/split_jobs.h"
#include "hosts/queue/work_folder.h"
#include "hosts/queue/worker_lines.h"
#include "vexa/read_ahead.h"

namespace vexa::cli {
namespace {

// Filled by the parser through references to its members, then completed by the callback of "add"
// before addJobs reads it.
struct AddOptions {
  std::string queue;
  std::vector<std::string> inputs;
  std::string destination, folder, name;
  hosts::InputFilter filter;
  JobOptions job;
};

// Queues one job per input and carries on past an input that fails, so the exit status can report
// a failure although jobs were added. With one path in `problems` and two good files, two job
// lines are printed and the status is ExitFailure. Skipped and unreadable inputs are reported too,
// but leave the status alone.
int addJobs(const AddOptions& o, const GlobalOptions& globals) {
  hosts::InputList inputs = hosts::collectInputs(o.inputs, o.filter, {o.folder});
  // Counted after folders are expanded, so a single folder holding two media files is refused as
  // well. This comes before the queue is opened, so the usage error does not depend on reaching
  // it.
  if (!o.name.empty() && inputs.inputs.size() > 1) {
    printError("--name needs exactly one FILE");
    return ExitUsage;
  }
  auto queue = openQueueOrSay(o.queue);
  if (!queue) return ExitFailure;
  int status = ExitSuccess;
  for (const hosts::InputNote& note : inputs.problems) {
    printError(note.path + ": " + note.reason);
    status = ExitFailure;
  }
  for (const hosts::InputNote& note : inputs.skipped) {
    printError(note.path + ": skipped: " + note.reason);
  }
  // Companion files are left out without a word, as convert leaves them.
  for (const std::string& path : inputs.notMedia) {
    printError(path + ": skipped: no reader understands it");
  }
  if (!globals.noCache) {
    // The workers' reads then come from the description cache, filled here
    // by a few inspection runs over the whole list.
    std::vector<std::string> paths;
    for (const hosts::BatchInput& input : inputs.inputs) paths.push_back(input.path);
    readAhead(paths);
  }
  // What all jobs of this call have in common; sourceJob gets it anew for each input, along with
  // that input's path and output folder.
  hosts::JobRecord model;
  model.destination = o.destination;
  model.options = recordedOptions(o.job);
  model.definitionHash = definitionHash(globals);
  model.outputName = o.name;
  // A QueueError ends the whole loop, unlike a problem with one input. Inputs after it are not
  // added, while the ids of those before it are already printed.
  try {
    for (const hosts::BatchInput& input : inputs.inputs) {
      std::string problem;
      // With -o "out", an input from subfolder "a/b" goes to "out/a/b". Without -o the folder
      // stays empty even when there is a subfolder, so no path starting with "/" is made up from
      // it.
      std::optional<hosts::JobRecord> job = hosts::sourceJob(
          model, input.path,
          o.folder.empty() || input.subfolder.empty() ? o.folder : o.folder + "/" + input.subfolder,
          problem);
      if (!job) {
        printError(input.path + ": " + problem);
        // Only a status that is still clean is changed, so an ExitFailure from the list of
        // problems is not replaced by ExitReadError.
        if (status == ExitSuccess) status = ExitReadError;
        continue;
      }
      hosts::AddResult added = queue->add(*job);
      // The id and the source go to stdout with a tab between them, apart from the messages, so a
      // script can read the ids.
      std::printf("%lld\t%s\n", static_cast<long long>(added.id), oneLine(job->source).c_str());
    }
  } catch (const hosts::QueueError& e) {
    printError(e.what());
    return ExitFailure;
  }
  return status;
}

// "12  running  1  42%  /in/a.mov -> mp4  (why or where)"
std::string jobLine(const hosts::JobRecord& j) {
  char head[96];
  // The cast cuts the percentage instead of rounding it: 0.999 shows as 99%, and 100% appears only
  // once progress has reached 1.
  std::snprintf(head, sizeof head, "%lld\t%s\t%d\t%3d%%\t", static_cast<long long>(j.id),
                hosts::jobStateName(j.state), j.attempts, static_cast<int>(j.progress * 100));
  std::string line = head + oneLine(j.source) + " -> " + j.destination;
  // The last columns depend on the state: a done job ends with its output and hides any old
  // reason, while a running job shows its holder and then, if one is recorded, the last reason. A
  // pending job with no reason has no extra column.
  if (j.state == hosts::JobState::Done) line += "\t" + oneLine(j.finalOutput);
  if (j.state == hosts::JobState::Running) line += "\t" + oneLine(j.leaseHolder);
  if (!j.lastReason.empty() && j.state != hosts::JobState::Done)
    line += "\t" + oneLine(j.lastReason);
  return line;
}

// "  13  running  1  42%  chunk 3  (holder or why)": one piece under its film.
std::string pieceLine(const hosts::JobRecord& j) {
  char head[96];
  std::snprintf(head, sizeof head, "  %lld\t%s\t%d\t%3d%%\t", static_cast<long long>(j.id),
                hosts::jobStateName(j.state), j.attempts, static_cast<int>(j.progress * 100));
  std::string line = head + j.piece;
  if (j.state == hosts::JobState::Running) line += "\t" + j.leaseHolder;
  if (!j.lastReason.empty() && j.state != hosts::JobState::Done) line += "\t" + j.lastReason;
  return line;
}

// Both forms are built from the same grouping, in which a film carries its pieces. An empty queue
// prints an empty array as JSON and nothing at all as text.
int listJobs(const std::string& url, bool json) {
  auto queue = openQueueOrSay(url);
  if (!queue) return ExitFailure;
  try {
    std::vector<hosts::JobWithPieces> jobs = hosts::groupPieces(queue->list());
    if (json) {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const auto& j : jobs) {
        nlohmann::ordered_json job = hosts::jobJson(j.job);
        // "children" is present only for a job that has pieces, so a reader of the JSON must not
        // expect the key on every entry.
        if (!j.pieces.empty()) {
          job["children"] = nlohmann::ordered_json::array();
          for (const auto& piece : j.pieces) job["children"].push_back(hosts::jobJson(piece));
        }
        // Only the outer job passes through versioned(); its children are plain jobJson objects.
        list.push_back(versioned(job));
      }
      std::printf("%s\n", jsonText(list).c_str());
    } else {
      for (const auto& j : jobs) {
        std::printf("%s\n", jobLine(j.job).c_str());
        for (const auto& piece : j.pieces) std::printf("%s\n", pieceLine(piece).c_str());
      }
    }
  } catch (const hosts::QueueError& e) {
    printError(e.what());
    return ExitFailure;
  }
  return ExitSuccess;
}

// Shared by `queue pause` and `queue status`, so both describe the paused state in the same words.
constexpr const char* kPausedLine =
    "paused: running jobs finish, no new job starts until `vexa queue resume`";

// Each part of the report is a separate call on the queue, made while workers may be changing it,
// so the counts and the list of running jobs need not agree exactly. A QueueError halfway leaves
// the lines printed so far and returns ExitFailure.
int showStatus(const std::string& url, const GlobalOptions& globals) {
  auto queue = openQueueOrSay(url);
  if (!queue) return ExitFailure;
  try {
    hosts::StateCounts c = queue->counts();
    std::printf("%lld pending, %lld running, %lld done, %lld failed",
                static_cast<long long>(c.pending), static_cast<long long>(c.running),
                static_cast<long long>(c.done), static_cast<long long>(c.failed));
    // Films in chunks waiting for theirs: said only when there are any.
    if (c.waiting > 0) std::printf(", %lld waiting", static_cast<long long>(c.waiting));
    std::printf("\n");
    if (queue->paused()) std::printf("%s\n", kPausedLine);
    std::string current = definitionHash(globals);
    for (const auto& j : queue->running()) std::printf("  %s\n", jobLine(j).c_str());
    int64_t other = queue->unfinishedOfOtherDefinition(current);
    for (const std::string& line : hosts::workerLines(queue->workers(), hosts::nowMillis())) {
      std::printf("worker %s\n", line.c_str());
    }
    if (other > 0) {
      std::printf(
          "%lld job%s not done yet were added with another conversion definition: they convert "
          "with the one in use now\n",
          static_cast<long long>(other), other == 1 ? "" : "s");
    }
  } catch (const hosts::QueueError& e) {
    printError(e.what());
    return ExitFailure;
  }
  return ExitSuccess;
}

// The confirmation is printed after the try block, so it appears only when the queue took the
// change. Pausing a paused queue prints the same line again.
int setPaused(const std::string& url, bool paused) {
  auto queue = openQueueOrSay(url);
  if (!queue) return ExitFailure;
  try {
    queue->setPaused(paused);
  } catch (const hosts::QueueError& e) {
    printError(e.what());
    return ExitFailure;
  }
  std::printf("%s\n", paused ? kPausedLine : "resumed: workers take jobs again");
  return ExitSuccess;
}

// Runs `change` on the queue; prints `none` and fails when it changed nothing.
template <typename Change>
int changeJobs(const std::string& url, Change change, const std::string& none) {
  auto queue = openQueueOrSay(url);
  if (!queue) return ExitFailure;
  try {
    int64_t changed = change(*queue);
    // An empty `none` turns "nothing changed" into a success: `retry --failed` with no failed job
    // prints 0 and returns ExitSuccess. `none` is a reference read only after `change` has run, so
    // `change` may replace the message.
    if (changed == 0 && !none.empty()) {
      printError(none);
      return ExitFailure;
    }
    std::printf("%lld\n", static_cast<long long>(changed));
  } catch (const hosts::QueueError& e) {
    printError(e.what());
    return ExitFailure;
  }
  return ExitSuccess;
}

// Removes job `id`; a running job's worker learns of it at its next renewal.
int removeJob(const std::string& url, int64_t id) {
  auto queue = openQueueOrSay(url);
  if (!queue) return ExitFailure;
  try {
    // The record that comes back tells what the job was like, which is all that is left to report
    // from once it is removed; no record means there was no such job.
    std::optional<hosts::JobRecord> job = hosts::removeJobAndWorkFolder(*queue, id);
    if (!job) {
      printError("no job " + std::to_string(id));
      return ExitFailure;
    }
    // This is a notice, not a failure: the job is removed all the same, so the count 1 and
    // ExitSuccess follow.
    if (job->state == hosts::JobState::Running) {
      printError("job " + std::to_string(id) + " was converting on worker " + job->leaseHolder +
                 ": that worker stops the conversion at its next lease renewal and deletes its "
                 "unfinished output");
    }
  } catch (const hosts::QueueError& e) {
    printError(e.what());
    return ExitFailure;
  }
  std::printf("1\n");
  return ExitSuccess;
}

// The callbacks run during parsing, after this function has returned. Option values therefore live
// in shared pointers that the callbacks copy, while `globals` and `status` are captured by
// reference and must outlive the parse.
void registerQueue(CLI::App& app, const GlobalOptions& globals, int& status) {
  CLI::App* queue = app.add_subcommand("queue", "the persistent job queue");
  queue->require_subcommand(1);

  CLI::App* add = queue->add_subcommand("add", "add jobs for media files or folders");
  auto a = std::make_shared<AddOptions>();
  addQueueOption(*add, a->queue);
  add->add_option("FILE", a->inputs, "media files, or folders to add all files of")->required();
  add->add_option("--to", a->destination, "destination code")->required()->option_text("DEST");
  add->add_option("-o", a->folder,
                  "output folder, made when missing (default: the source's); with one FILE, "
                  "the output file itself when it has the destination's extension")
      ->option_text("DIR|FILE.EXT");
  add->add_option("--name", a->name, "output name, the extension optional (one FILE only)")
      ->option_text("BASE");
  add->add_option("--include", a->filter.include, "in folders, take only files matching GLOB")
      ->option_text("GLOB");
  add->add_option("--exclude", a->filter.exclude, "in folders, leave out files matching GLOB")
      ->option_text("GLOB");
  addJobOptions(*add, a->job);
  add->callback([&globals, &status, a] {
    applyEngineOutput(globals);
    // Each step that can refuse is handed `status` and ends the callback, so nothing reaches the
    // queue unless all of them pass.
    if (!resolveDestination(a->destination, status)) return;
    std::optional<hosts::UserConfig> userSettings = loadUserSettings(status);
    if (!userSettings) return;
    // The user's settings are taken in before the checks below, so the conversion options are
    // checked, and the output resolved, in the form in which the job will use them.
    takeOutputSetting(*userSettings, a->folder);
    takeExistingSetting(*userSettings, a->job.overwrite, a->job.skipExisting);
    takeQualitySetting(*userSettings, a->job.conversion.shared.conversion);
    // Refused now, not by the worker that takes the job later.
    if (!checkConversionOptions(a->job.conversion.shared.conversion, a->destination, status)) {
      return;
    }
    if (!jobChunkSetting(a->job, status)) return;
    if (!resolveOutput(a->folder, a->name, a->inputs, a->destination, status)) return;
    status = addJobs(*a, globals);
  });

  // One string serves all the subcommands below, and `id` serves both retry and remove. They
  // cannot clash, because exactly one subcommand of "queue" is accepted per run.
  auto url = std::make_shared<std::string>();
  CLI::App* list = queue->add_subcommand("list", "every job with its state");
  auto json = std::make_shared<bool>(false);
  addQueueOption(*list, *url);
  list->add_flag("--json", *json, "as a JSON array");
  list->callback([&status, url, json] { status = listJobs(*url, *json); });

  CLI::App* show = queue->add_subcommand("status", "counts, running jobs and workers");
  addQueueOption(*show, *url);
  show->callback([&globals, &status, url] {
    applyEngineOutput(globals);
    status = showStatus(*url, globals);
  });

  CLI::App* retry = queue->add_subcommand("retry", "make a job, or every failed job, pending");
  // 0 stands for "no ID given", so an ID of 0 or less ends in the same usage error as a missing
  // one.
  auto id = std::make_shared<int64_t>(0);
  auto failed = std::make_shared<bool>(false);
  addQueueOption(*retry, *url);
  CLI::Option* one = retry->add_option("ID", *id, "the job");
  retry->add_flag("--failed", *failed, "every failed job")->excludes(one);
  retry->callback([&status, url, id, failed] {
    if (*failed) {
      status = changeJobs(
          *url, [](hosts::JobQueue& q) { return q.retryFailed(); }, "");
    } else if (*id > 0) {
      std::string none =
          "no job " + std::to_string(*id) + " to retry (it is running, or there is none)";
      status = changeJobs(
          *url,
          [&](hosts::JobQueue& q) -> int64_t {
            // Asked on the queue that changeJobs has just opened, before the job is touched. The
            // reason overwrites `none`, and returning 0 makes changeJobs print it; capturing by
            // reference works because changeJobs calls this before it returns.
            if (std::optional<std::string> why = hosts::retryWouldOnlyFail(q, *id)) {
              none = *why;
              return 0;
            }
            return q.retry(*id) ? 1 : 0;
          },
          none);
    } else {
      printError("queue retry needs an ID or --failed");
      status = ExitUsage;
    }
  });

  CLI::App* remove = queue->add_subcommand("remove", "remove a job, or every done job");
  auto done = std::make_shared<bool>(false);
  addQueueOption(*remove, *url);
  CLI::Option* which = remove->add_option("ID", *id, "the job");
  remove->add_flag("--done", *done, "every done job")->excludes(which);
  // --done goes through changeJobs and may remove nothing without failing, whereas a single ID
  // goes to removeJob, which fails for an unknown job and also deals with its work folder.
  remove->callback([&status, url, id, done] {
    if (*done) {
      status = changeJobs(
          *url, [](hosts::JobQueue& q) { return q.removeDone(); }, "");
    } else if (*id > 0) {
      status = removeJob(*url, *id);
    } else {
      printError("queue remove needs an ID or --done");
      status = ExitUsage;
    }
  });

  CLI::App* pause = queue->add_subcommand(
      "pause", "start no new job, on every worker of the queue (running jobs finish)");
  addQueueOption(*pause, *url);
  pause->callback([&status, url] { status = setPaused(*url, true); });
  CLI::App* resume = queue->add_subcommand("resume", "let workers take jobs again");
  addQueueOption(*resume, *url);
  resume->callback([&status, url] { status = setPaused(*url, false); });
}

// Nothing in this code calls registerQueue directly; it is handed over when this object is
// constructed at program start.
CommandRegistration registration(70, &registerQueue);

}  // namespace
}  // namespace vexa::cli
