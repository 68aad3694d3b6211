/*
 * Lets a command wait for the facade's callbacks, and opens a session with the command line's
 * options applied. WaitingDelegate queues completions under a mutex and wait() takes them in order
 * of arrival, so openSession follows the read and each added file with exactly one wait().
 * Settings go onto the facade before the read, while checks that need the duration or the stream
 * counts come after it. The first failure sets the status and ends the opening.
 */
#include "cli/facade_session.h"

#include <algorithm>
#include <cstdlib>

#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/override_values.h"
#include "cli/sidecars.h"

namespace vexa::cli {

void WaitingDelegate::finishedReadWithError(ConverterInterface&, const ConverterError* e) {
  push("read", e);
}
void WaitingDelegate::finishedMatchWithError(ConverterInterface&, const ConverterError* e) {
  push("match", e);
}
void WaitingDelegate::finishedConversionWithError(ConverterInterface&, const ConverterError* e) {
  push("conversion", e);
}
void WaitingDelegate::finishedThumbnailWithError(ConverterInterface&, const ConverterError* e) {
  push("thumbnail", e);
}
void WaitingDelegate::finishedReadExtraFile(ConverterInterface&, int, const ConverterError* e) {
  push("extra", e);
}

// Copies the error so that wait() can return it after the callback has ended. A null pointer
// becomes an empty `error`, which openSession and addExtra take as success.
void WaitingDelegate::push(const char* which, const ConverterError* e) {
  std::lock_guard<std::mutex> guard(mutex);
  pending.push_back(Completion{which, e ? std::optional<ConverterError>(*e) : std::nullopt});
  arrived.notify_all();
}

void WaitingDelegate::progressed(ConverterInterface&, const ConversionProgress& progress) {
  // The listener is picked up under the lock but called outside it, so it may call lastProgress()
  // without deadlocking on the mutex. The shared pointer keeps it alive if onProgress replaces it
  // meanwhile.
  std::shared_ptr<std::function<void(const ConversionProgress&)>> tell;
  {
    std::lock_guard<std::mutex> guard(mutex);
    latest = progress;
    tell = listener;
  }
  if (tell) (*tell)(progress);
}

void WaitingDelegate::onProgress(std::function<void(const ConversionProgress&)> f) {
  std::lock_guard<std::mutex> guard(mutex);
  listener = std::make_shared<std::function<void(const ConversionProgress&)>>(std::move(f));
}

ConversionProgress WaitingDelegate::lastProgress() {
  std::lock_guard<std::mutex> guard(mutex);
  return latest;
}

Completion WaitingDelegate::wait() {
  std::unique_lock<std::mutex> guard(mutex);
  // The predicate covers a completion that arrived before the wait began as well as spurious
  // wakeups.
  arrived.wait(guard, [&] { return !pending.empty(); });
  Completion first = pending.front();
  pending.erase(pending.begin());
  return first;
}

// Only a snapshot: another thread's wait() may take the completion before the caller does.
bool WaitingDelegate::ready() {
  std::lock_guard<std::mutex> guard(mutex);
  return !pending.empty();
}

namespace {

// Checks an option's NAME=VALUE with `problem`, whose answer is shown after
// the assignment it is about.
CLI::Validator assignmentCheck(std::string (*problem)(const std::string&), const char* form) {
  // CLI11 takes an empty string from a validator as acceptance, so an empty answer is passed
  // through without the assignment in front.
  return CLI::Validator(
      [problem](const std::string& assignment) {
        std::string why = problem(assignment);
        return why.empty() ? why : assignment + ": " + why;
      },
      form);
}

}  // namespace

void addSharedOptions(CLI::App& command, SharedOptions& o) {
  command.add_option("--add", o.extraFiles, "add an extra file (repeatable)")->option_text("FILE");
  CLI::Option* audioOnly = command.add_flag("--audio-only", o.audioOnly, "produce audio only");
  command.add_flag("--video-only", o.videoOnly, "produce video only")->excludes(audioOnly);
  command.add_option("--skip-video", o.skipVideo, "leave out a video stream")->option_text("F:S");
  command.add_option("--skip-audio", o.skipAudio, "leave out an audio stream")->option_text("F:S");
  command.add_option("--skip-subtitle", o.skipSubtitle, "leave out a subtitle stream")
      ->option_text("F:S");
  command.add_option("--set", o.overrides, "override a conversion value")
      ->option_text("NAME=VALUE")
      ->check(assignmentCheck(overrideValueProblem, "NAME=VALUE"));
  command.add_flag("--force", o.force, "convert every stream");
  auto* fastStart =
      command.add_flag("--faststart", o.fastStart, "index before the data (default for MP4 files)");
  command.add_flag("--no-faststart", o.noFastStart, "index after the data")->excludes(fastStart);
  command.add_option("--threads", o.threads, "encoder threads")->option_text("N");
  addClipOptions(command, o.clip);
  command
      .add_option("--meta", o.meta,
                  "set a metadata tag, under any format's name for it (ALBUMARTIST, TPE2, aART); "
                  "KEY= removes it")
      ->option_text("KEY=VALUE")
      ->check(assignmentCheck(metadataProblem, "KEY=VALUE"));
  addConversionOptions(command, o.conversion);
  addTrackOptions(command, o.tracks);
}

// Packs the file into the high 16 bits and the stream into the low 16: "1:2" becomes 1 << 16 | 2,
// which is 65538.
std::optional<int> parseStreamCode(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  char* end = nullptr;
  long file = std::strtol(text.c_str(), &end, 10);
  // The first number must end exactly at the colon, so "1x:2" is refused.
  if (end != text.c_str() + colon) return std::nullopt;
  long stream = std::strtol(text.c_str() + colon + 1, &end, 10);
  // Text after the second number is refused, as in "0:1:2". The limits keep the stream inside its
  // 16 bits and the packed code a positive int; strtol's clamped result for a huge number also
  // falls outside them.
  if (*end != '\0' || file < 0 || file > 0x7FFF || stream < 0 || stream > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<int>(file << 16 | stream);
}

std::string reasonOf(const ConverterError& error) { return error.reason.value_or(error.domain); }

namespace {

// Hands every NAME=VALUE of `list` to `use`; at the first entry without a
// name and "=", prints why, sets the usage status and answers false.
template <typename Use>
bool forEachAssignment(const std::vector<std::string>& list, const char* form, int& status,
                       Use use) {
  for (const std::string& text : list) {
    // Only the first "=" separates, so "a=b=c" gives the name "a" and the value "b=c". The value
    // may be empty, the name may not. Entries ahead of a bad one have already been handed to
    // `use`.
    size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
      printError(std::string(form) + ": " + text);
      status = ExitUsage;
      return false;
    }
    use(text.substr(0, equals), text.substr(equals + 1));
  }
  return true;
}

// Why a --skip-KIND code names no stream of the files read, "" when it
// names one: "--skip-audio 0:5: no such audio stream (audio streams: 0:0,
// 0:1)".
std::string missingStreamProblem(ConverterInterface& f, const char* kind, const std::string& text,
                                 int code) {
  // A kind other than "video" or "audio" is counted as subtitle.
  auto count = [&](int file) {
    std::string k = kind;
    return k == "video"   ? f.videoStreamCount(file)
           : k == "audio" ? f.audioStreamCount(file)
                          : f.subtitleStreamCount(file);
  };
  // Undoes parseStreamCode's packing: 65538 gives file 1 and stream 2.
  int file = code >> 16, stream = code & 0xFFFF;
  // The file index is tested first so that count() is not asked about a file that was never read.
  if (file < f.fileCount() && stream < count(file)) return "";
  std::string list;
  for (int i = 0; i < f.fileCount(); ++i) {
    for (int s = 0; s < count(i); ++s) {
      list += (list.empty() ? "" : ", ") + std::to_string(i) + ":" + std::to_string(s);
    }
  }
  return "--skip-" + std::string(kind) + " " + text + ": no such " + kind + " stream (" +
         (list.empty() ? "none was read" : kind + std::string(" streams: ") + list) + ")";
}

// Reads `extra` into the session's job; on failure says why.
bool addExtra(Session& session, const std::string& extra, int& status) {
  session.facade->addExtraFile(extra);
  // wait() returns the oldest completion and `which` is not looked at, so no earlier completion
  // may still be queued when this runs.
  Completion added = session.delegate->wait();
  if (added.error) {
    session.readError = added.error->code;
    session.report(extra + ": " + reasonOf(*added.error));
    status = ExitReadError;
    return false;
  }
  return true;
}

}  // namespace

bool openSession(Session& session, const std::string& path, const SharedOptions& o, int& status,
                 SidecarIndex* sidecars) {
  ConverterInterface& f = *session.facade;
  struct Skip {
    const std::vector<std::string>& codes;
    void (ConverterInterface::*set)(int, bool);
  };
  for (const Skip& skip : {Skip{o.skipVideo, &ConverterInterface::setSkipVideo},
                           Skip{o.skipAudio, &ConverterInterface::setSkipAudio},
                           Skip{o.skipSubtitle, &ConverterInterface::setSkipSubtitle}}) {
    // Only the form FILE:STREAM can be checked here. Whether the stream exists is checked further
    // down, once the files are read.
    for (const std::string& text : skip.codes) {
      std::optional<int> code = parseStreamCode(text);
      if (!code) {
        session.report("not a stream code (FILE:STREAM): " + text);
        status = ExitUsage;
        return false;
      }
      (f.*skip.set)(*code, true);
    }
  }
  // setOverride takes the value first and the name second, the reverse of the assignment's order.
  if (!forEachAssignment(
          o.overrides, "--set needs NAME=VALUE", status,
          [&](const std::string& name, const std::string& value) { f.setOverride(value, name); })) {
    return false;
  }
  if (o.audioOnly) f.setAudioOnly(true);
  if (o.videoOnly) f.setVideoOnly(true);
  f.setForceConversion(o.force);
  // The two flags exclude each other on the command line, so a false `fastStart` here means
  // --no-faststart was given. With neither, the facade is left alone.
  if (o.fastStart || o.noFastStart) f.setUseFastStart(o.fastStart);
  f.setThreadCount(o.threads);
  applyClip(f, o.clip);
  applyConversionOptions(f, o.conversion);
  applyTrackSwitches(f, o.tracks);

  f.holdSource(session.hold);
  f.blockingRead(path);
  // The outcome of the read comes through the delegate. It must be taken here, or the first
  // addExtra would mistake it for its own.
  Completion read = session.delegate->wait();
  if (read.error) {
    session.replaced = read.error->code == kErrorReadReplaced;
    session.readError = read.error->code;
    session.report(path + ": " + reasonOf(*read.error));
    status = ExitReadError;
    return false;
  }
  // A clip can only be judged against the duration, which is known once the source is read.
  if (std::string problem = clipProblem(o.clip, f.getDuration()); !problem.empty()) {
    session.report(path + ": " + problem);
    status = ExitUsage;
    return false;
  }
  // Files named by --add go in before the sidecars, in the order typed, and the first that fails
  // ends the opening.
  for (const std::string& extra : o.extraFiles) {
    if (!addExtra(session, extra, status)) return false;
  }
  if (!o.tracks.noSidecars) {
    for (const Sidecar& sidecar : sidecars ? sidecars->find(path) : findSidecars(path)) {
      if (std::find(o.extraFiles.begin(), o.extraFiles.end(), sidecar.path) != o.extraFiles.end()) {
        continue;  // added by name already
      }
      if (!addExtra(session, sidecar.path, status)) return false;
      if (!sidecar.language.empty()) {
        // The sidecar just added is the last file, so its index is the count less one, and the
        // shift leaves stream 0. As the third file it gets 2 << 16, which is 131072.
        f.setSubtitleLanguage(sidecar.language, (f.fileCount() - 1) << 16);
      }
    }
  }
  // Runs after the extra files and sidecars are in, because a skip code may name a stream in one
  // of them.
  for (const auto& [kind, codes] :
       {std::pair<const char*, const std::vector<std::string>&>{"video", o.skipVideo},
        {"audio", o.skipAudio},
        {"subtitle", o.skipSubtitle}}) {
    for (const std::string& text : codes) {
      // The code can be dereferenced without a test: the loop before the read has already refused
      // text that does not parse.
      std::string problem = missingStreamProblem(f, kind, text, *parseStreamCode(text));
      if (problem.empty()) continue;
      session.report(path + ": " + problem);
      status = ExitUsage;
      return false;
    }
  }
  // "KEY=" arrives as an empty value and is passed on as such, which is how the option asks for a
  // tag's removal.
  if (!forEachAssignment(
          o.meta, "--meta needs KEY=VALUE", status,
          [&](const std::string& key, const std::string& value) { f.setMeta(key, value); })) {
    return false;
  }
  // The last step, so its answer is the session's. Its reasons get the path in front, like the
  // other messages about this file.
  return applyTrackChoices(
      f, o.tracks, [&](const std::string& reason) { session.report(path + ": " + reason); },
      status);
}

}  // namespace vexa::cli
