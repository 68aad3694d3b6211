/*
 * Registers the queue options on a command line, opens the queue, and carries a job's conversion
 * options through its record and back. Parsing fills the URL and a process-wide password file
 * name, so openQueueOrSay and queuePassword must run after it. addJobOptions notes which options
 * it registered; recordedOptions turns those into an argument list, and jobOptions feeds such a
 * list to a fresh parser set up by the same addJobOptions. Both ends therefore accept the same
 * names, and renaming an option makes records that hold the old name fail to parse.
 */
#include "cli/queue_options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "hosts/queue/queue_environment.h"
#include "vexa/definition_check.h"

namespace vexa::cli {

namespace {

// --queue-password-file of the command line: one command runs per process.
std::string& passwordFile() {
  // Static storage gives the option a target that outlives the registering call: CLI11 writes here
  // during parsing and queuePassword reads it later.
  static std::string file;
  return file;
}

}  // namespace

std::optional<std::string> queuePassword(std::string& error) {
  const std::string& file = passwordFile();
  // An empty name means the option was not given. A missing variable becomes "", so having no
  // password is not an error here.
  if (file.empty()) return hosts::queuePasswordFromEnvironment().value_or("");
  struct stat info;
  std::ifstream in(file);
  if (::stat(file.c_str(), &info) != 0 || !in) {
    error = "cannot read the queue's password from " + file + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // One group or other bit is enough to refuse: mode 0640 leaves 040 under the mask, while 0600
  // and 0400 leave 0.
  if (info.st_mode & (S_IRWXG | S_IRWXO)) {
    error = file + " holds the queue's password but others may read it: chmod 600 " + file;
    return std::nullopt;
  }
  std::string password;
  std::getline(in, password);
  // getline drops the newline but keeps the carriage return of a CRLF file, which would otherwise
  // become part of the password. Spaces stay, and an empty file gives "".
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

namespace {}  // namespace

void addQueueOption(CLI::App& command, std::string& url) {
  command
      .add_option("--queue", url,
                  "the job queue (default: $VEXA_QUEUE, else sqlite:" +
                      std::string("$XDG_STATE_HOME/vexaconverter/queue.db)"))
      ->option_text("URL")
      ->check(CLI::Validator(hosts::queueUrlProblem, "URL"));
  command
      .add_option("--queue-password-file", passwordFile(),
                  "read the queue server's password from the first line of FILE (mode 600; "
                  "default: $VEXA_QUEUE_PASSWORD)")
      ->option_text("FILE");
}

// The help text takes its default from the value `attempts` holds now, so the caller sets it
// before registering.
void addAttemptsOption(CLI::App& command, int& attempts) {
  command
      .add_option("--attempts", attempts,
                  "takes before a failing job is marked failed with its last reason (default " +
                      std::to_string(attempts) + ")")
      ->option_text("N")
      ->check(CLI::Range(1, 1000));
}

std::unique_ptr<hosts::JobQueue> openQueueOrSay(const std::string& url,
                                                hosts::QueueOptions options) {
  if (const char* wait = std::getenv("VEXA_QUEUE_LOCK_WAIT_MS")) {
    // The environment overrides the caller's wait. atoi turns text without a leading number into 0
    // and max lifts negatives: "250" gives 250, "-5" and "abc" give 0.
    options.lockWaitMillis = std::max(0, std::atoi(wait));
  }
  std::string error;
  std::optional<std::string> password = queuePassword(error);
  if (!password) {
    printError(error);
    return nullptr;
  }
  options.password = *password;
  try {
    return hosts::openQueue(url.empty() ? hosts::defaultQueueUrl() : url, options);
  } catch (const hosts::QueueError& e) {
    printError(e.what());
    return nullptr;
  }
}

void addJobOptions(CLI::App& command, JobOptions& o) {
  // Taken before anything is added, so that the command's earlier options, such as --help or
  // --queue, stay out of `registered` and never reach a job's record.
  auto before = command.get_options();
  addSharedOptions(command, o.conversion.shared);
  command.add_flag("--pipe", o.conversion.pipe, "let the encoder write into a named pipe");
  CLI::Option* replace =
      command.add_flag("--overwrite", o.overwrite, "replace an existing output (only on success)");
  command.add_flag("--skip-existing", o.skipExisting, "skip a file whose output exists")
      ->excludes(replace);
  addChunkOptions(command, o.chunks, "auto");
  for (const CLI::Option* option : command.get_options()) {
    if (std::find(before.begin(), before.end(), option) == before.end()) {
      o.registered.push_back(option);
    }
  }
}

std::vector<std::string> recordedOptions(const JobOptions& o) {
  std::vector<std::string> args;
  for (const CLI::Option* option : o.registered) {
    if (option->count() == 0) continue;
    std::string name = option->get_name();
    // A flag takes no value, so its name alone is repeated: --pipe given once becomes one
    // "--pipe". Writing its stored result too would leave a stray argument for the later parse.
    if (option->get_expected_min() == 0) {
      for (size_t i = 0; i < option->count(); ++i) args.push_back(name);
      continue;
    }
    for (const std::string& value : option->results()) {
      args.push_back(name);
      args.push_back(value);
    }
  }
  // What the settings file gave where the command line was silent.
  auto given = [&](const std::string& name) {
    return std::any_of(o.registered.begin(), o.registered.end(), [&](const CLI::Option* option) {
      return option->get_name() == name && option->count() > 0;
    });
  };
  if (o.overwrite && !given("--overwrite")) args.push_back("--overwrite");
  if (o.skipExisting && !given("--skip-existing")) args.push_back("--skip-existing");
  const std::string& quality = o.conversion.shared.conversion.standingQuality;
  if (!quality.empty() && !given("--standing-quality")) {
    args.insert(args.end(), {"--standing-quality", quality});
  }
  return args;
}

std::optional<JobOptions> jobOptions(const hosts::JobRecord& job, std::string& error) {
  JobOptions o;
  CLI::App parser;
  addJobOptions(parser, o);
  // CLI11's vector overload of parse takes arguments from the back, so "--attempts 3" has to
  // arrive as {"3", "--attempts"}.
  std::vector<std::string> reversed(job.options.rbegin(), job.options.rend());
  try {
    parser.parse(reversed);
  } catch (const CLI::ParseError& e) {
    error = std::string("the options the job was added with no longer apply: ") + e.what();
    return std::nullopt;
  }
  // Destination, folder and name are fields of the record, not part of its argument list, so
  // parsing leaves them unset.
  o.conversion.destination = job.destination;
  o.conversion.folder = job.outputFolder;
  o.conversion.name = job.outputName;
  std::string why;
  std::optional<hosts::ChunkSetting> chunks =
      hosts::parseChunkSetting(o.chunks.chunks, o.chunks.chunkSeconds, &why);
  if (!chunks) {
    error = "the job's options are refused: " + why;
    return std::nullopt;
  }
  o.conversion.chunks = *chunks;
  // As `queue add` checks them: a record written by someone else may hold
  // what no command line got through.
  if (std::optional<std::string> why =
          conversionOptionsError(o.conversion.shared.conversion, job.destination)) {
    error = "the job's options are refused: " + *why;
    return std::nullopt;
  }
  return o;
}

std::optional<hosts::ChunkSetting> jobChunkSetting(const JobOptions& o, int& status) {
  return chunkSetting(o.chunks, status);
}

hosts::ExistingOutput existingPolicy(bool overwrite, bool skipExisting) {
  // Overwrite wins if both are true; with neither, an existing output is refused.
  return overwrite      ? hosts::ExistingOutput::Overwrite
         : skipExisting ? hosts::ExistingOutput::Skip
                        : hosts::ExistingOutput::Refuse;
}

std::string definitionHash(const GlobalOptions& globals) {
  std::ifstream in(definitionFilePath(globals.definitionFile), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // FNV-1a: enough to tell one definition from another, not a security seal.
  uint64_t hash = 14695981039346656037ull;
  // The unsigned type matters: a sign-extended byte of 0x80 or above would flip the upper bits of
  // the hash as well. With no bytes read, the start value is the result.
  for (unsigned char c : text.str()) hash = (hash ^ c) * 1099511628211ull;
  // Sixteen zero-padded hex digits and the terminating NUL.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

}  // namespace vexa::cli
