// vexa convert FILE|DIR... --to DEST [-o DIR] [--name BASE] [--pipe] [--jobs N]
// [--overwrite | --skip-existing] [--include GLOB] [--exclude GLOB]
// [--progress bar|plain|json] [--json] [--chunks auto|N|off] [--chunk-seconds S]: one file's read,
// match and conversion (shared with worker and watch), and the command, whose batch runs in
// batch_run.cc.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "cli/batch_run.h"
#include "cli/chunk_options.h"
#include "cli/command.h"
#include "cli/destination_code.h"
#include "cli/exit_status.h"
#include "cli/file_conversion.h"
#include "cli/user_settings.h"
#include "hosts/worker/wakeup.h"
#include "vexa/partial_output.h"

namespace vexa::cli {
namespace {

// Why no file can be made in `folder`; none when one can.
std::optional<std::string> unwritableFolder(const std::string& folder) {
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return std::nullopt;
}

// Writes all of data; false with errno set on failure. A short write is
// retried with the rest, which on a full disk then fails with ENOSPC.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies what the encoder writes into the named pipe at `pipe` to
// `partial` until `finished` is set and the pipe is drained. The pipe is
// opened for reading and writing, so it never reports an end; the tools
// have exited when `finished` is set, so whatever they wrote is in the pipe
// by then. It is read to the end even when `partial` cannot be written (the
// encoder would otherwise wait for a reader forever); the answer is then
// false and `failure` says why.
bool drainPipe(const std::string& pipe, int partial, const std::atomic<bool>& finished,
               const hosts::Wakeup& finishedCall, std::string& failure) {
  int in = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  if (in < 0) {
    failure = std::string("cannot open the pipe: ") + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  auto copy = [&] {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n > 0 && failure.empty() && !writeAll(partial, buffer, static_cast<size_t>(n))) {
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
// copy goes to a partial output beside it that takes the target's name only
// when the conversion succeeded, so an existing file of that name is left
// alone on failure.
Completion convertThroughPipe(Session& session, const std::string& folder, const std::string& base,
                              bool replaceExisting, FileConversion& job) {
  ConverterInterface& f = *session.facade;
  f.startConversion(folder, base);
  std::string pipe = f.getFinalFile();
  std::string name = std::filesystem::path(pipe).filename().string();
  job.output = folder + "/" + name;
  std::string failure;
  std::unique_ptr<PartialOutput> partial = PartialOutput::create(folder, name, &failure);
  // Created as the encoder creates every other output: 0666 less the umask.
  int out =
      partial ? ::open(partial->path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666) : -1;
  if (partial && out < 0) failure = std::strerror(errno);
  if (out < 0) failure = "cannot write " + job.output + ": " + failure;
  std::atomic<bool> finished{false};
  hosts::Wakeup finishedCall;
  std::thread reader([&] { drainPipe(pipe, out, finished, finishedCall, failure); });
  Completion end = session.delegate->wait();
  finished = true;
  finishedCall.notify();
  reader.join();
  ::unlink(pipe.c_str());
  if (out >= 0) {
    bool kept =
        ::close(out) == 0 && failure.empty() && !end.error && partial->commit(replaceExisting);
    if (!kept && !end.error && failure.empty()) {
      failure = errno == EEXIST && !replaceExisting
                    ? job.output + " exists: it appeared while converting and is kept"
                    : "cannot write " + job.output + ": " + std::strerror(errno);
    }
  }
  if (!end.error && !failure.empty()) end.error = ConverterError{"Error", 1, failure};
  return end;
}

}  // namespace

bool planConversion(FileConversion& file, const ConversionSettings& o,
                    const std::string& subfolder) {
  std::filesystem::path source(file.path);
  file.folder = !o.folder.empty()          ? o.folder
                : source.has_parent_path() ? source.parent_path().string()
                                           : ".";
  if (!subfolder.empty()) file.folder += "/" + subfolder;
  file.base = !o.name.empty() ? o.name : source.stem().string();
  file.subject = file.path;
  file.session.report = [&](const std::string& message) {
    // "FILE: REASON", FILE being the source or an --add file; or a reason alone.
    file.subject.clear();
    file.reason = message;
    for (const std::string& name : o.shared.extraFiles) {
      if (message.starts_with(name + ": ")) file.subject = name;
    }
    if (message.starts_with(file.path + ": ")) file.subject = file.path;
    if (!file.subject.empty()) file.reason = message.substr(file.subject.size() + 2);
  };
  if (!openSession(file.session, file.path, o.shared, file.status, file.sidecars)) {
    // Another file than the one checked is refused, not taken for one no
    // reader understands.
    file.unreadable = file.status == ExitReadError && !file.session.replaced;
    file.code = file.session.readError;
    return false;
  }
  ConverterInterface& f = *file.session.facade;
  if (o.pipe) f.setBUsePipe(true);
  f.startMatch(o.destination);
  Completion end = file.session.delegate->wait();
  if (end.error) {
    file.status = end.error->code == kErrorMatchTargetSize ? ExitUsage : ExitNoMatch;
    file.reason = reasonOf(*end.error);
    file.code = end.error->code;
    return false;
  }
  MatchPlan plan = f.matchPlan(file.folder, file.base);
  file.planned = plan.outputPath;
  file.notes = plan.notes;
  if (o.chunks.mode != hosts::ChunkSetting::Mode::Off && !o.pipe) {
    hosts::SplitDecision decision =
        hosts::decideSplit(o.chunks, plan, o.slots, f.getDuration(), f.heldSource());
    file.notes.push_back(decision.note);
    if (decision.split) file.split = std::make_shared<hosts::SplitDecision>(std::move(decision));
  }
  return true;
}

void cancelConversion(FileConversion& file) {
  file.chunked->cancel = true;
  file.session.facade->cancelConversion();
}

double conversionProgress(FileConversion& file) {
  return file.split ? file.chunked->progress.load() : file.session.facade->getProgress();
}

bool runConversion(FileConversion& file, const ConversionSettings& o) {
  ConverterInterface& f = *file.session.facade;
  // The tools report a folder that cannot take the output only as a
  // missing file; say what is wrong before starting them.
  if (std::optional<std::string> why = unwritableFolder(file.folder)) {
    file.status = ExitFailure;
    file.reason = "cannot write " + file.planned + ": " + *why;
    return false;
  }
  Completion end;
  if (file.split) {
    std::optional<std::string> failure =
        hosts::runChunked(*file.split, file.planned, o.slots, o.replaceExisting, *file.chunked);
    file.output = file.planned;
    if (!failure) return true;
    file.status = file.chunked->cancel ? ExitInterrupted : ExitFailure;
    file.reason = *failure;
    return false;
  }
  f.setReplaceExisting(o.replaceExisting);
  if (!o.pipe) {
    f.startConversion(file.folder, file.base);
    end = file.session.delegate->wait();
    file.output = f.getFinalFile();
  } else {
    end = convertThroughPipe(file.session, file.folder, file.base, o.replaceExisting, file);
  }
  if (!end.error) return true;
  file.status = end.error->domain == "ABORTED" ? ExitInterrupted : ExitFailure;
  // What the tools did reads "Error: " and their message; a refusal is its
  // reason alone.
  int code = file.code = end.error->code;
  bool toolFailure = code == kErrorConversionTool || code == kErrorConversionNoOutput ||
                     code == kErrorConversionEmptyOutput;
  file.reason = toolFailure ? "Error: " + reasonOf(*end.error) : reasonOf(*end.error);
  return false;
}

namespace {

struct ConvertOptions {
  std::vector<std::string> inputs;
  ConversionSettings conversion;
  hosts::InputFilter filter;
  bool overwrite = false, skipExisting = false, json = false, dryRun = false;
  std::string progress;
  int jobs = 1;
  ChunkOptions chunks;
};

// The user's settings file under what the command line gives: -o, --jobs,
// the existing-output policy and the quality. False, with the file's line
// and what is wrong printed, when the file cannot be used.
bool applyUserConfig(const CLI::App& command, ConvertOptions& o, int& status) {
  std::optional<hosts::UserConfig> userSettings = loadUserSettings(status);
  if (!userSettings) return false;
  takeOutputSetting(*userSettings, o.conversion.folder);
  takeJobsSetting(*userSettings, command, o.jobs);
  takeExistingSetting(*userSettings, o.overwrite, o.skipExisting);
  takeQualitySetting(*userSettings, o.conversion.shared.conversion);
  return true;
}

void registerConvert(CLI::App& app, const GlobalOptions& globals, int& status) {
  CLI::App* command = app.add_subcommand("convert", "convert media files for a destination");
  auto o = std::make_shared<ConvertOptions>();
  ConversionSettings& c = o->conversion;
  command->add_option("FILE", o->inputs, "media files, or folders to convert all files of")
      ->required();
  command->add_option("--to", c.destination, "destination code")->required()->option_text("DEST");
  command
      ->add_option("-o", c.folder,
                   "output folder, made when missing (default: the source's); with one FILE, "
                   "the output file itself when it has the destination's extension")
      ->option_text("DIR|FILE.EXT");
  command->add_option("--name", c.name, "output name, the extension optional (one FILE only)")
      ->option_text("BASE");
  command->add_flag("--pipe", c.pipe, "let the encoder write into a named pipe");
  command->add_option("--jobs", o->jobs, "convert up to N files at once")
      ->option_text("N")
      ->check(CLI::Range(1, std::numeric_limits<int>::max()));
  addBatchOptions(*command, o->overwrite, o->skipExisting, o->filter);
  addChunkOptions(*command, o->chunks, "off");
  command
      ->add_option("--progress", o->progress,
                   "how progress is shown (default: bar on a "
                   "terminal, plain otherwise)")
      ->option_text("bar|plain|json")
      ->check(CLI::IsMember({"bar", "plain", "json"}));
  auto* json = command->add_flag("--json", o->json,
                                 "print a JSON summary of every file on stdout at the end");
  command
      ->add_flag("--dry-run", o->dryRun,
                 "print each file's plan and commands instead of converting; writes nothing")
      ->excludes(json);
  addSharedOptions(*command, c.shared);
  command->callback([&globals, &status, o, command] {
    applyEngineOutput(globals);
    if (!resolveDestination(o->conversion.destination, status)) return;
    if (!applyUserConfig(*command, *o, status)) return;
    if (!checkConversionOptions(o->conversion.shared.conversion, o->conversion.destination, status))
      return;
    ConversionSettings& c = o->conversion;
    if (!resolveOutput(c.folder, c.name, o->inputs, c.destination, status, !o->dryRun)) return;
    std::optional<hosts::ChunkSetting> chunks = chunkSetting(o->chunks, status);
    if (!chunks) return;
    c.chunks = *chunks;
    c.slots = o->jobs;
    catchStopSignals();
    hosts::InputList inputs = hosts::collectInputs(o->inputs, o->filter, {o->conversion.folder});
    if (!o->conversion.name.empty() && inputs.inputs.size() > 1) {
      printError("--name needs exactly one FILE");
      status = ExitUsage;
      return;
    }
    BatchSettings settings;
    settings.conversion = o->conversion;
    // An output that appears while converting is no more replaced than one
    // there at the start.
    settings.conversion.replaceExisting = o->overwrite;
    settings.existing = o->overwrite      ? hosts::ExistingOutput::Overwrite
                        : o->skipExisting ? hosts::ExistingOutput::Skip
                                          : hosts::ExistingOutput::Refuse;
    settings.jobs = o->jobs;
    settings.progress = progressMode(o->progress, globals.quiet || o->dryRun);
    settings.dryRun = o->dryRun;
    settings.jsonSummary = o->json;
    status = runBatch(inputs, settings);
  });
}

CommandRegistration registration(50, &registerConvert);

}  // namespace
}  // namespace vexa::cli
