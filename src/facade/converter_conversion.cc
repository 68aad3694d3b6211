// Match, conversion and raw tool runs of the facade.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/diagnostics.h"
#include "conversion/driver_steps.h"
#include "conversion/working_files.h"
#include "facade/converter_interface_impl.h"
#include "facade/output_naming.h"
#include "facade/throttle.h"
#include "task/tool_lookup.h"
#include "vexa/partial_output.h"
#include "vexa/preferences.h"

namespace vexa {
namespace {

// Carries a file that has been read through match and conversion, and can describe the planned
// commands without running them. The start methods set the status and hand the work to the
// background, where match() puts the host's choices on the job and convert() runs it, judges the
// result and moves the output to its final name. The job from conversion() is the shared state,
// and its bMatched flag is the gate: no conversion starts without it, so a match that fails after
// an earlier success must clear it. The raw tool run goes round all this with a job of its own.
std::string listText(const std::vector<std::string>& list) {
  std::string text = "(";
  for (size_t i = 0; i < list.size(); ++i) text += (i ? ", " : "") + list[i];
  return text + ")";
}

// The host's conversion switches, handed to the job as a conversion does.
void handOver(VXConversion& job, double limit, double start, bool keyframeCut, int threads,
              bool force, bool fastStart) {
  // A limit of 0 or less leaves the job's convertLimit as it stands, while the other switches are
  // overwritten on each call.
  if (limit > 0) job.convertLimit = limit;
  job.convertStart = start;
  job.bKeyframeCut = keyframeCut;
  job.nThreads = threads;
  job.bForceConversion = force;
  job.bUseFastStart = fastStart;
}

// Stream codes (file << 16 | stream) as the job names streams.
std::vector<StreamRef> streamRefs(const std::vector<int>& codes) {
  std::vector<StreamRef> refs;
  // Code 65538 is 1 << 16 | 2, so it becomes file 1, stream 2. Order and duplicates are kept.
  for (int code : codes) refs.push_back(StreamRef{code >> 16, code & 0xFFFF});
  return refs;
}

}  // namespace

// The first test that applies decides, and the file is looked at only when the tools reported
// nothing. A good run gives an outcome whose domain is null, which is what convert() tests.
ConversionOutcome judgeConversion(bool aborted, const std::string& errorMessage,
                                  const std::string& workingFile, bool pipeMode) {
  // Goes first, so a cancelled run counts as cancelled even when its tools also left an error text
  // or no file.
  if (aborted)
    return {"ABORTED", "Conversion Aborted", kErrorAborted, "the conversion was cancelled"};
  // An error text that ffmpeg printed late in a run has been dropped by the
  // job already; what is left is a failure (a tool's status, a write error,
  // an output cut short), however far the progress got.
  if (!errorMessage.empty()) {
    return {"Error", "Conversion Error - " + errorMessage, kErrorConversionTool, errorMessage};
  }
  struct stat info;
  if (::stat(workingFile.c_str(), &info) != 0) {
    return {"Error", "Conversion Error - File Not Created", kErrorConversionNoOutput,
            "the conversion tools wrote no output file"};
  }
  // In pipe mode the path may be a named pipe, whose size says nothing about the data that went
  // through it.
  if (!pipeMode && info.st_size == 0) {
    return {"Error", "Conversion Error - File is Empty", kErrorConversionEmptyOutput,
            "the conversion tools wrote an empty output file"};
  }
  return {};
}

// Clears the flag an earlier match-and-convert may have left, so a success ends with a match event
// and nothing is converted.
void ConverterInterfaceImpl::startMatch(const std::string& code) {
  bConvertAfterMatch = false;
  startMatchInternal(code);
}

// Place and name are stored because the conversion starts later, from match(). On success the host
// gets no match event, only the conversion's; a failed match is still reported as a match.
void ConverterInterfaceImpl::startMatch(const std::string& code, const std::string& location,
                                        const std::string& baseName) {
  bConvertAfterMatch = true;
  storedLocation = location;
  storedBaseName = baseName;
  startMatchInternal(code);
}

void ConverterInterfaceImpl::startMatchInternal(const std::string& code) {
  beginOperation();
  if (std::shared_ptr<VXConversion> job = conversion(); job && bConvertAfterMatch) {
    job->clearHostCancel();  // a new run: an earlier cancel is spent
  }
  if (conversion() && isAudioOnlyFile()) setAudioOnly(true);
  // Status is 3 until match() sets 4, on success and failure alike. It is set before the
  // background work begins, as is the destination, so that it cannot overwrite that 4 and match()
  // finds the right code.
  setStatus(3);
  destination = code;
  runInBackground([](ConverterInterfaceImpl& self) { self.match(); });
}

// Refusals come first, then the throttle, then the planning. From there the job either has a plan,
// has a plan that cannot be used, or has no fitting rule, and each case sets status 4 before the
// host hears of it.
void ConverterInterfaceImpl::match() {
  std::shared_ptr<VXConversion> job = conversion();
  std::optional<ConverterError> refusal;
  if (std::string why = definitionProblem(); !why.empty()) {
    refusal = ConverterError{"MATCH", kErrorNoDefinition, why};
  } else if (!job) {
    refusal = ConverterError{"MATCH", kErrorMatchNoJob,
                             "nothing to match: read a file (startRead) first"};
  } else if (readFailure) {
    // A failed read has no streams to plan: matching it would "succeed"
    // with an empty plan and send the conversion after a file that is not.
    refusal = ConverterError{"MATCH", kErrorMatchReadFailed,
                             readFailure->reason.value_or("the file could not be read")};
  }
  if (refusal) {
    // An earlier match may have left this true, and startConversion would then run the old plan.
    if (job) job->bMatched = false;
    setStatus(4);
    finish(DelegateMethod::kMatch, &*refusal);
    return;
  }
  // A false return is reported as a cancelled match. The refusals above return before this point,
  // so they owe the throttle no end(), and the job is known to exist from here on.
  if (!matchThrottle().start([this] { return readControl.cancelled(); })) {
    job->bMatched = false;
    setStatus(4);
    fail(DelegateMethod::kMatch, "MATCH", kErrorMatchCancelled, "the match was cancelled");
    return;
  }
  std::vector<ConversionMod> mods;
  for (int i = 0; i < static_cast<int>(job->sources.size()); ++i) {
    const VXMediaInfo& media = *job->sources[i];
    // Walks the streams that exist instead of the skip set, so codes for absent files or streams
    // drop out. The index counts within one kind: with a single source of two audio streams, a
    // skipAudio of {1, 65538} yields one mod, for file 0, audio stream 1.
    auto exclude = [&](size_t count, int kind, const std::set<int>& skip) {
      for (int j = 0; j < static_cast<int>(count); ++j) {
        if (skip.count(i << 16 | j)) mods.push_back(ConversionMod{i, kind, j, 0, 0});
      }
    };
    exclude(media.videoStreams.size(), 0, skipVideo);
    exclude(media.audioStreams.size(), 1, skipAudio);
    exclude(media.subtitleStreams.size(), 2, skipSubtitle);
  }
  job->audioSelection = streamRefs(audioSelection);
  job->subtitleSelection = streamRefs(subtitleSelection);
  job->bAllAudio = bAllAudio;
  bool matched = job->findConversionMatch(destination, mods);
  std::string problem = matched ? job->audioTrackProblem() : "";
  // Used only when problem has text. It names the track check until that has passed, then the rate
  // planning.
  int code = kErrorMatchTracks;
  if (matched && problem.empty()) {
    // The rate a target size leaves depends on the clip the run writes.
    handOver(*job, convertLimit, convertStart, bKeyframeCut, nThreads, bForceConversion,
             fastStartFor(job->destination));
    problem = job->planRates();
    code = kErrorMatchTargetSize;
  }
  // Tested before matched, which is still true here: rules were found, but the plan cannot be
  // used. When no rule fits, problem is empty and the last branch reports it.
  if (!problem.empty()) {
    job->bMatched = false;  // a conversion must not go ahead with it
    setStatus(4);
    fail(DelegateMethod::kMatch, "MATCH", code, "Unable to match file for conversion: " + problem);
  } else if (matched) {
    logLine("Matched Rules\n" + job->logMatch());
    setStatus(4);
    if (bConvertAfterMatch) {
      // The host gets no event at this point; beginConversion reports its own refusal or leads to
      // convert(), which reports the result.
      beginConversion(storedLocation, storedBaseName);
    } else {
      finish(DelegateMethod::kMatch, nullptr);
    }
  } else {
    setStatus(4);
    std::string why = job->matchProblem;
    fail(DelegateMethod::kMatch, "MATCH", kErrorMatchNoRule,
         "Unable to match file for conversion" + (why.empty() ? "" : ": " + why));
  }
  // Pairs with start() above. The branches since then all fall through to here, and an early
  // return added between the two would leave start() without its end().
  matchThrottle().end();
}

void ConverterInterfaceImpl::startConversion(const std::string& location,
                                             const std::string& baseName) {
  beginOperation();
  // Cleared here and not in beginConversion, which match() calls too: a cancel that comes in
  // during a match-and-convert must not be wiped when its conversion begins.
  if (std::shared_ptr<VXConversion> job = conversion()) job->clearHostCancel();
  beginConversion(location, baseName);
}

// Settles workingFile, finalFile and the folder that holds temporary output, then queues
// convert(), which reads them as members. Everything that can refuse the conversion does so before
// that, so a refused one never reaches the tools.
void ConverterInterfaceImpl::beginConversion(const std::string& location,
                                             const std::string& baseName) {
  setStatus(5);
  std::shared_ptr<VXConversion> job = conversion();
  if (!job || !job->bMatched) {
    return refuseConversion(kErrorConversionNotMatched,
                            "Not matched: the conversion needs a successful match first");
  }
  // The job is reused from run to run, so the last run's progress and output would otherwise show
  // up in this one.
  job->progress = 0.0;
  job->toolOutput.clear();

  std::string ext = job->getExtension();
  std::string wext = job->getWorkingExtension();
  std::string name = outputBaseName(location, baseName, ext, filename);
  // True when the tools write another type than the final one. With name "clip", ext "mp4" and
  // wext "m4v", they write clip.m4v in the working folder and the result moves to clip.mp4 at the
  // location.
  bool separateWorkingFile = !wext.empty() && wext != ext;
  partialOutput.reset();
  // Whatever killed runs left here or in the temporary folder goes first.
  if (std::string temp = VXRunTask::tempDirectory(); !temp.empty()) {
    removeStaleWorkingFolders(temp, kConversionFolderPrefix);
  }
  // Pipe mode puts nothing into the location, so there is nothing of its own to clear there.
  if (!bUsePipe_) removeStalePartialOutputs(location);
  // Temporary files live in a folder of this conversion's own: two
  // conversions of files of the same name, in one process or two, must
  // never write into one path.
  conversionFolder.reset();
  if (bUsePipe_ || separateWorkingFile) {
    std::string why;
    conversionFolder = WorkingFolder::makeForConversion(&why);
    if (!conversionFolder) {
      return refuseConversion(kErrorConversionSetup, "Unable to make a working folder: " + why);
    }
  }
  // Stays empty only when the output is written beside its final file, and that branch does not
  // use it.
  std::string tmp = conversionFolder ? conversionFolder->path() : std::string();
  if (bUsePipe_) {
    // The final file is the pipe itself, inside the working folder. Without a separate working
    // type both names are equal, which makes convert() skip the move.
    finalFile = tmp + "/" + name + "." + ext;
    workingFile = separateWorkingFile ? tmp + "/" + name + "." + wext : finalFile;
    if (!createNamedPipe(finalFile)) logWarning("Unable to create pipe %s", finalFile.c_str());
  } else {
    finalFile = joinPath(location, name + "." + ext);
    if (separateWorkingFile) {
      workingFile = tmp + "/" + name + "." + wext;
    } else {
      // The encoder writes beside the final file; only a finished output
      // takes the final name.
      std::string why;
      partialOutput = PartialOutput::create(location, name + "." + ext, &why);
      if (!partialOutput) {
        return refuseConversion(kErrorConversionSetup,
                                "Unable to write into " + location + ": " + why);
      }
      workingFile = partialOutput->path();
    }
  }
  runInBackground([](ConverterInterfaceImpl& self) { self.convert(); });
}

// Ends as a failed run does, with status 6 and a conversion event, so the host handles both in one
// place.
void ConverterInterfaceImpl::refuseConversion(int code, const std::string& reason) {
  logPrintf("Conversion Error - %s", reason.c_str());
  setStatus(6);
  fail(DelegateMethod::kConversion, "Error", code, reason);
}

void ConverterInterfaceImpl::convert() {
  std::shared_ptr<VXConversion> job = conversion();
  // Handed over again although match() did so too, so that switches changed since the match count.
  handOver(*job, convertLimit, convertStart, bKeyframeCut, nThreads, bForceConversion,
           fastStartFor(job->destination));
  // The callback holds a plain pointer, since a shared one stored in the job would make the job
  // keep itself alive. The local job outlasts the run, and the callback is removed right after it.
  job->onProgress = [this, raw = job.get()] { reportProgress(*raw); };
  job->convert(workingFile);
  job->onProgress = nullptr;
  logLine("ConversionFinished\n" + job->toolOutput);

  ConversionOutcome outcome = judgeConversion(
      job->abortRequested(), job->inSourceNames(job->errorMessage), workingFile, bUsePipe_);
  // The move is tried only after a good run and only when the names differ. A partial output is
  // committed; a working file from the folder is moved. The branch is entered when that step
  // fails.
  if (!outcome.domain && workingFile != finalFile &&
      !(partialOutput ? partialOutput->commit(replaceExisting)
                      : moveFile(workingFile, finalFile, replaceExisting))) {
    // Read at once, since errno still has to be the one left by the failed commit or move; a call
    // placed before this could change it.
    std::string why = errno == EEXIST && !replaceExisting
                          ? finalFile + " exists: it appeared while converting and is kept"
                          : "Unable to move " + workingFile + " to " + finalFile;
    outcome = {"Error", "Conversion Error - " + why, kErrorConversionMove, why};
  }
  partialOutput.reset();  // on failure, with the partial file in it
  if (outcome.domain) {
    logLine(outcome.logText);
  } else if (!bUsePipe_) {
    // In pipe mode the folder must stay, as the final file is in it. After a failure it stays too,
    // until the next beginConversion drops it.
    conversionFolder.reset();  // the working file has moved out
  }
  // Has to follow the move, because it works on the file under its final name.
  if (!outcome.domain && fileTimes.examined && getBoolPreference("preserve.timestamps")) {
    // Linux has no way to set a birth time: the modification time is restored.
    restoreModificationTime(finalFile, fileTimes);
  }
  // Set before the host is told, so a finished callback that asks for the status gets 6.
  setStatus(6);
  // A finished conversion reads as whole, whatever the tool last reported.
  if (!outcome.domain) job->progress = 1.0;
  if (outcome.domain) {
    fail(DelegateMethod::kConversion, outcome.domain, outcome.code, outcome.reason);
  } else {
    finish(DelegateMethod::kConversion, nullptr);
  }
}

// Sends no event of its own: convert() sees the request when the job returns and reports the run
// as aborted.
void ConverterInterfaceImpl::cancelConversion() {
  if (std::shared_ptr<VXConversion> job = conversion()) job->cancel();
}

// Clears only what a run leaves to be seen; the match stays, so the file can be converted again.
void ConverterInterfaceImpl::reset() {
  if (std::shared_ptr<VXConversion> job = conversion()) {
    job->progress = 0.0;
    job->toolOutput.clear();
  }
}

double ConverterInterfaceImpl::getProgress() {
  std::shared_ptr<VXConversion> job = conversion();
  if (!job) return 0.0;
  double progress = job->getProgress();
  // Caps the job's figure, which may overshoot: 1.02 is reported as 1.0.
  return progress > 1.0 ? 1.0 : progress;
}

bool ConverterInterfaceImpl::needsConversion() {
  std::shared_ptr<VXConversion> job = conversion();
  return job && job->needsConversion();
}

bool ConverterInterfaceImpl::needsVideoConversion() {
  std::shared_ptr<VXConversion> job = conversion();
  // The first argument asks about audio, the second about video.
  return job && job->needsStreamConversion(false, true);
}

bool ConverterInterfaceImpl::needsAudioConversion() {
  std::shared_ptr<VXConversion> job = conversion();
  return job && job->needsStreamConversion(true, false);
}

// A rehearsal on the live job: it sets the fields a conversion would set, has the job build each
// argument list and collects the commands in the order they would run. Nothing is started. Fields
// that steer a single step are put back afterwards, because a later convert() uses the same job.
MatchPlan ConverterInterfaceImpl::matchPlan(const std::string& location,
                                            const std::string& baseName) {
  MatchPlan plan;
  std::shared_ptr<VXConversion> job = conversion();
  if (!job) return plan;
  plan.matched = job->bMatched;
  plan.destination = job->destination;
  plan.log = job->logMatch();
  plan.dump = job->dump();
  // Without a match there is only the destination, log and dump to give.
  if (!plan.matched) return plan;
  plan.extension = job->getExtension();
  plan.workingExtension = job->getWorkingExtension();
  plan.decoder = job->getDecoder();
  // The four stream lists run in parallel, one index per stream. A null rule marks a stream that
  // no rule took, and it is listed without targets.
  for (size_t i = 0; i < job->streamTypes.size(); ++i) {
    PlannedStream stream;
    stream.kind = job->streamTypes[i];
    stream.file = job->streamSources[i];
    stream.index = job->streamIndexes[i];
    const VXConversionRulePair* rule = job->streamRules[i];
    stream.matched = rule != nullptr;
    if (rule) {
      for (const VXAttributeMap& target : rule->to) {
        std::map<std::string, std::string> text;
        for (const auto& [name, value] : target.entries) {
          text[name] = value ? value->stringValue() : "";
        }
        stream.targets.push_back(std::move(text));
      }
    }
    plan.streams.push_back(std::move(stream));
  }
  // Named by the same calls as in beginConversion, so the plan shows the path that an ordinary
  // conversion writes.
  std::string name = outputBaseName(location, baseName, plan.extension, filename);
  plan.outputPath = joinPath(location, name + "." + plan.extension);
  handOver(*job, convertLimit, convertStart, bKeyframeCut, nThreads, bForceConversion,
           fastStartFor(job->destination));
  job->bForce = bForceConversion;
  // As the conversion decides: the encoder first, then the streams for it.
  job->pipedEncoder.clear();
  plan.encoder = job->getEncoder();
  job->pipedEncoder = helperEncoderTool(plan.encoder);
  job->planRates();
  bool built = false;
  auto tool = [](const std::string& name) {
    std::string path = findTool(name);
    // A tool that is not found keeps its bare name, so the plan can be shown without it installed.
    return path.empty() ? name : path;
  };
  if (job->pipedEncoder.empty()) {
    if (job->attachesCover(*job->sources[0]) ||
        (plan.encoder == "ffmpeg" && job->commentsCover(*job->sources[0]))) {
      // The cover gets a command of its own ahead of the main one, and is written to a file named
      // after its MIME type.
      job->coverFile = coverWorkingName(job->sources[0]->getCoverMime());
      std::vector<std::string> cover = job->coverExtractionArgs();
      cover.insert(cover.begin(), tool("ffmpeg"));
      plan.commands.push_back({cover, false});
      job->coverFile.clear();
    }
    if (job->videoRate > 0) {
      // The first of two passes, as the conversion runs it.
      job->passLog = kPassLogName;
      job->nVideoPass = 1;
      std::vector<std::string> first;
      std::string trial = std::string(kTrialName) + "." + plan.extension;
      if (job->construct_ffmpeg_args(first, trial) &&
          (job->statisticsPass || job->targetBytes > 0)) {
        first.insert(first.begin(), tool("ffmpeg"));
        plan.commands.push_back({first, false});
      }
      // With statistics from the first pass, the main command is built as pass 2. With just a
      // target size, the trial is listed but the main command is built as a single pass, 0.
      job->nVideoPass = job->statisticsPass ? 2 : 0;
    }
    built = job->construct_ffmpeg_args(plan.ffmpegArguments, plan.outputPath);
    // Put back so that a real conversion on this job does not inherit the pass.
    job->nVideoPass = 0;
    job->passLog.clear();
    if (built && job->bSmartCut) {
      // The pieces, the list that joins them, and the output from them.
      auto here = [](const std::string& name) { return name; };
      std::vector<VXCutPiece> pieces = smartCutPieces(*job, here);
      for (VXCutPiece& piece : pieces) {
        piece.args.insert(piece.args.begin(), tool("ffmpeg"));
        plan.commands.push_back({piece.args, false});
      }
      // The list text goes in as $1, not as part of the script, so quotes or dollar signs in file
      // names are not read by the shell. The second "sh" only fills $0.
      plan.commands.push_back({{"sh", "-c", std::string("printf %s \"$1\" > ") + kPieceListName,
                                "sh", smartCutList(pieces, here)},
                               false});
      job->smartCutList = kPieceListName;
      // The arguments from the first build are dropped: with smartCutList set, the job builds them
      // anew to work from the pieces.
      plan.ffmpegArguments.clear();
      built = job->construct_ffmpeg_args(plan.ffmpegArguments, plan.outputPath);
      job->smartCutList.clear();
    }
  } else {
    built = job->construct_ffmpeg_args(plan.ffmpegArguments, kPipeName);
    plan.commands.push_back({{"mkfifo", kPipeName}, false});
  }
  std::vector<std::string> writer = plan.ffmpegArguments;
  writer.insert(writer.begin(), tool("ffmpeg"));
  // The flag is true only for a writer into the pipe. It has to run alongside the helper, since
  // opening a named pipe for writing waits until someone opens it for reading.
  plan.commands.push_back({writer, !job->pipedEncoder.empty()});
  if (!job->pipedEncoder.empty()) {
    // Also marks the overrides the helper takes.
    std::vector<std::string> helper = {tool(job->pipedEncoder)};
    if (plan.encoder == "coreaudio") {
      job->construct_coreaudio_args(helper, kPipeName, plan.outputPath);
    } else {
      job->construct_ttaenc_args(helper, kPipeName, plan.outputPath);
    }
    plan.commands.push_back({helper, false});
    // The helper, not ffmpeg, is told the bit rate it encodes at.
    for (VXStreamDecision& d : job->decisions) {
      if (d.kind == "audio" && d.action == "convert" && d.bitRate == 0) {
        describeWrittenStream(helper, 1, d.output, d);
      }
    }
  }
  // A plan that could not be built shows no commands at all, not the ones gathered before the
  // failure; the log gets the reason below.
  if (!built) {
    plan.ffmpegArguments.clear();
    plan.commands.clear();
  }
  for (const VXStreamDecision& d : job->decisions) {
    plan.outputs.push_back({d.kind, d.file, d.index, d.output, d.action, d.codec, d.reason,
                            d.channels, d.size, d.fps, d.quality, d.bitRate, d.filters});
  }
  // Asked for only now, because building the argument lists above is what marks overrides as used.
  plan.notes = job->unusedOverrideNotes();
  for (std::string& note : job->unheldTagNotes()) plan.notes.push_back(std::move(note));
  for (std::string& note : job->laterTagNotes()) plan.notes.push_back(std::move(note));
  // Replaces the match log set at the start, which remains only for a job without a match.
  plan.log = job->decisionText();
  if (!built) plan.log += "cannot convert: " + job->errorMessage + "\n";
  // Shown as a user would run them: on the source, not on the engine's link
  // to the file it holds.
  for (std::string& arg : plan.ffmpegArguments) arg = job->inSourceNames(arg);
  for (PlannedCommand& command : plan.commands) {
    for (std::string& arg : command.argv) arg = job->inSourceNames(arg);
  }
  plan.log = job->inSourceNames(plan.log);
  return plan;
}

void ConverterInterfaceImpl::startFFMPEG(const std::vector<std::string>& args) {
  beginOperation();
  setStatus(5);
  logPrintf("ARGULMENTS == %s", listText(args).c_str());
  // The list is captured by value, since the caller's may be gone by the time the work runs.
  runInBackground([args](ConverterInterfaceImpl& self) { self.runffmpeg(args); });
}

void ConverterInterfaceImpl::runffmpeg(const std::vector<std::string>& args) {
  auto job = std::make_shared<VXConversion>(std::make_shared<VXMediaInfo>(), &context, cd);
  // Takes the place of the current job, so the earlier read and its match no longer answer
  // conversion(). It is set before the run so that cancelConversion and getProgress reach this
  // job.
  setConversion(job);
  logPrintf("ARGULMENTS == %s", listText(args).c_str());
  std::vector<std::string> list;
  for (const std::string& arg : args) {
    logPrintf("Pushing arg %s", arg.c_str());
    list.push_back(arg);
  }
  job->runffmpeg(list);
}

}  // namespace vexa
