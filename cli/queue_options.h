// What the queue commands (queue, worker, watch) share: --queue, opening
// the queue with a message the user can act on, the conversion options a
// job records as given and reads back, and the definition's content hash.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/chunk_options.h"
#include "cli/command.h"
#include "cli/file_conversion.h"
#include "hosts/batch/output_plan.h"
#include "hosts/queue/job_queue.h"

namespace vexa::cli {

// --queue URL (default: $VEXA_QUEUE, else the SQLite file of the user's
// state folder).
void addQueueOption(CLI::App& command, std::string& url);

// The password for a queue URL without one: the first line of
// --queue-password-file, else $VEXA_QUEUE_PASSWORD, else ""; none with
// `error` set when the file cannot be used.
std::optional<std::string> queuePassword(std::string& error);

// --attempts N of the commands that run jobs: takes before a failing job
// is marked failed.
void addAttemptsOption(CLI::App& command, int& attempts);

// The queue at `url` ("" for the default); none after printing why it
// cannot be opened. $VEXA_QUEUE_LOCK_WAIT_MS bounds the wait for a lock.
std::unique_ptr<hosts::JobQueue> openQueueOrSay(const std::string& url,
                                                hosts::QueueOptions options = {});

// The options a job is added with: those of convert that shape a
// conversion (--add, --set, --force, ..., --pipe, --overwrite,
// --skip-existing). Registered on `command`; recordedOptions gives them back
// as the command line had them.
struct JobOptions {
  ConversionSettings conversion;
  // --chunks (default auto) and --chunk-seconds: whether a worker cuts a
  // long film into pieces that several workers encode at once.
  ChunkOptions chunks;
  bool overwrite = false, skipExisting = false;
  std::vector<const CLI::Option*> registered;
};
void addJobOptions(CLI::App& command, JobOptions& options);
// With the existing-output policy and quality the settings file gave where
// the command line did not.
std::vector<std::string> recordedOptions(const JobOptions& options);

// The --chunks setting of `o`; none after printing why and setting the
// usage status when it is none.
std::optional<hosts::ChunkSetting> jobChunkSetting(const JobOptions& o, int& status);

// The settings of `job`: its destination, output and recorded options
// parsed again; none with `error` set when they no longer parse.
std::optional<JobOptions> jobOptions(const hosts::JobRecord& job, std::string& error);

hosts::ExistingOutput existingPolicy(bool overwrite, bool skipExisting);

// A hash of the conversion definition the engine loads for `globals`.
std::string definitionHash(const GlobalOptions& globals);

}  // namespace vexa::cli
