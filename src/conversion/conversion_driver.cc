// The conversion driver: picks the back-end path from the tool families of
// the source and output containers, makes the working files it needs, runs
// the tools with the job as their callback and removes the working files
// again, whatever the outcome.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "base/diagnostics.h"
#include "conversion/conversion.h"
#include "conversion/driver_steps.h"
#include "conversion/output_check.h"
#include "conversion/picture_comment.h"
#include "conversion/working_files.h"
#include "media/media_reader.h"
#include "task/tool_argument.h"
#include "task/working_folder.h"

namespace vexa {

// A tool that could not be started at all says why ("ffmpeg not found in
// ..."), which tells the user more than its status 127.
void failOnLaunch(VXConversion& job, const VXRunTask& task) {
  std::string why = task.launchError();
  if (!why.empty() && job.errorMessage.empty()) job.errorMessage = why;
}

int runTool(VXConversion& job, const char* tool, const std::vector<std::string>& args) {
  // An earlier run's report says nothing of this one's output.
  job.reportedLength = -1.0;
  job.reportedFrames = -1;
  job.complaint.start(tool);
  VXRunTaskPtr task = job.makeTask(tool, 0);
  int status = task->runWithCallback(args, &job);
  failOnLaunch(job, *task);
  return status;
}

void failOnStatus(VXConversion& job, const char* tool, int status) {
  if (status == 0 || job.abortRequested() || !job.errorMessage.empty()) return;
  job.errorMessage = formatString("%s failed with status %d", tool, status);
  std::string said = job.complaint.said(tool);
  if (!said.empty()) job.errorMessage += ": " + said;
}

std::unique_ptr<WorkingFolder> makeWorkingFolder(VXConversion& job) {
  std::string why;
  std::unique_ptr<WorkingFolder> folder = WorkingFolder::makeForConversion(&why);
  if (!folder) job.errorMessage = "Unable to make a working folder: " + why;
  return folder;
}

namespace {

// How often a piped run retries releasing a tool blocked opening the pipe
// whose other end will never come (the tool may not have reached its open()
// yet). The retries end as soon as the tool does.
constexpr auto kReleaseInterval = std::chrono::milliseconds(20);
// How long a writer may take to end by itself after its encoder succeeded.
constexpr auto kWriterGrace = std::chrono::seconds(5);

// Copies the main file's cover picture, as it is, into job.coverFile.
// false, with errorMessage set unless the run was stopped, when it fails.
bool takeOutCover(VXConversion& job) {
  int status = runTool(job, "ffmpeg", job.coverExtractionArgs());
  if (job.abortRequested()) return false;
  failOnStatus(job, "ffmpeg", status);
  if (!job.errorMessage.empty()) {
    job.errorMessage = "Unable to take out the cover art: " + job.errorMessage;
    return false;
  }
  return true;
}

// Writes the cover comment of the picture in job.coverFile into
// job.coverCommentFile; false, with errorMessage set, when it cannot.
bool writeCoverComment(VXConversion& job) {
  std::ifstream in(job.coverFile, std::ios::binary);
  std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(job.coverCommentFile, std::ios::binary);
  out << metadataFileText("METADATA_BLOCK_PICTURE",
                          pictureBlockComment(picture, job.sources[0]->getCoverMime()));
  out.close();
  if (picture.empty() || !out) {
    job.errorMessage = "Unable to write the cover art comment: " + job.coverCommentFile;
    return false;
  }
  return true;
}

int convertDirect(VXConversion& job, const std::string& outputPath) {
  // A container that holds the cover as a file attaches a working copy; one
  // that holds it in a comment gets the comment built from such a copy.
  std::unique_ptr<WorkingFolder> folder;
  const bool comment = job.getEncoder() == "ffmpeg" && job.commentsCover(*job.sources[0]);
  if (job.attachesCover(*job.sources[0]) || comment) {
    folder = makeWorkingFolder(job);
    if (!folder) return 0;
    job.coverFile = folder->file(coverWorkingName(job.sources[0]->getCoverMime()));
    if (!takeOutCover(job)) {
      job.coverFile.clear();
      return 0;
    }
    if (comment) {
      job.coverCommentFile = folder->file(kCoverCommentName);
      if (!writeCoverComment(job)) {
        job.coverFile.clear();
        job.coverCommentFile.clear();
        return 0;
      }
    }
    job.progress = 0.0;
  }
  if (job.videoRate > 0) {
    if (!folder) folder = makeWorkingFolder(job);
    if (!folder) return 0;
    int result = convertInPasses(job, outputPath, *folder);
    job.coverFile.clear();
    return result;
  }
  std::vector<std::string> args;
  bool built = job.construct_ffmpeg_args(args, outputPath);
  if (built && job.bSmartCut) {
    if (!folder) folder = makeWorkingFolder(job);
    if (!folder) return 0;
    int result = convertSmartCut(job, outputPath, *folder);
    job.coverFile.clear();
    return result;
  }
  job.coverFile.clear();
  job.coverCommentFile.clear();
  if (!built) return 0;
  int result = runTool(job, "ffmpeg", args);
  failOnStatus(job, "ffmpeg", result);
  return result;
}

// Which tools of a piped pair have ended; each end wakes the loop that
// keeps releasing the other side.
class PairEnds {
 public:
  void mark(bool PairEnds::*side) {
    std::lock_guard<std::mutex> guard(mutex);
    this->*side = true;
    changed.notify_all();
  }
  bool has(bool PairEnds::*side) {
    std::lock_guard<std::mutex> guard(mutex);
    return this->*side;
  }
  // Waits for `side` to end, at most until the next release is due.
  void waitFor(bool PairEnds::*side) {
    std::unique_lock<std::mutex> guard(mutex);
    changed.wait_for(guard, kReleaseInterval, [&] { return this->*side; });
  }

  bool writer = false;  // GUARDED_BY(mutex)
  bool reader = false;  // GUARDED_BY(mutex)

 private:
  std::mutex mutex;
  std::condition_variable changed;
};

// ffmpeg writes a WAV stream into a named pipe in the background while the
// encoder reads it on this thread. Each side may wait forever in open() for
// the other when that one fails early, so the side that is left is
// released once the other has ended. Returns the encoder's status;
// *writerFailure is the writer's status when it failed by itself, else 0.
int runPipedPair(VXConversion& job, const std::string& pipe,
                 const std::vector<std::string>& writerArgs, const char* encoder,
                 const std::vector<std::string>& encoderArgs, int* writerFailure) {
  VXRunTaskPtr writer = job.makeTask("ffmpeg", 1);
  VXRunTaskPtr reader = job.makeTask(encoder, 0);
  job.complaint.start(encoder);

  PairEnds ends;
  writer->runWithCallback(writerArgs, &job, false);
  std::thread watcher([&] {
    writer->waitForBackgroundRun();
    ends.mark(&PairEnds::writer);
    while (!ends.has(&PairEnds::reader)) {
      releaseBlockedReader(pipe);
      ends.waitFor(&PairEnds::reader);
    }
  });

  int result = reader->runWithCallback(encoderArgs, &job);
  ends.mark(&PairEnds::reader);
  // An encoder that read its whole input leaves a writer that has closed the
  // pipe and is exiting; a signal now would only spoil its status. Otherwise
  // whatever the encoder did not read will never be read: a writer still
  // running would wait on the full pipe, or in open() for a reader.
  bool stopped = result != 0;
  if (stopped) writer->terminate();
  const auto giveUp = std::chrono::steady_clock::now() + kWriterGrace;
  while (!ends.has(&PairEnds::writer)) {
    if (!stopped && std::chrono::steady_clock::now() > giveUp) {
      stopped = true;
      writer->terminate();
    }
    releaseBlockedWriter(pipe);
    ends.waitFor(&PairEnds::writer);
  }
  watcher.join();
  failOnLaunch(job, *reader);
  failOnLaunch(job, *writer);
  *writerFailure = stopped ? 0 : writer->lastStatus();
  return result;
}

// `family`: "coreaudio" or "ttaenc".
int convertPiped(VXConversion& job, const std::string& outputPath, const std::string& family) {
  diagPrintf("--------------- Using %s converter -----------------\n", family.c_str());
  const bool coreaudio = family == "coreaudio";
  std::unique_ptr<WorkingFolder> folder = makeWorkingFolder(job);
  if (!folder) return 0;
  std::string pipe = folder->file(kPipeName);
  std::string why = makeNamedPipe(pipe);
  if (!why.empty()) {
    logPrintf("mkfifo %s: %s", pipe.c_str(), why.c_str());
    job.errorMessage = "Unable to open fifo " + pipe;
    return 0;
  }
  // The helpers read PCM only, so no audio may be copied through.
  job.pipedEncoder = helperEncoderTool(family);

  std::vector<std::string> writerArgs;
  if (!job.construct_ffmpeg_args(writerArgs, pipe)) return 0;
  std::vector<std::string> encoderArgs;
  if (coreaudio) {
    job.construct_coreaudio_args(encoderArgs, pipe, outputPath);
  } else {
    job.construct_ttaenc_args(encoderArgs, pipe, outputPath);
  }
  const char* encoder = job.pipedEncoder.c_str();
  int writerFailure = 0;
  int result = runPipedPair(job, pipe, writerArgs, encoder, encoderArgs, &writerFailure);
  // Neither tool's text is parsed for errors, but a failure of either must
  // reach the host as one. A writer that fails half-way leaves the encoder
  // a short but well-formed stream, which it encodes without complaint.
  failOnStatus(job, "ffmpeg", writerFailure);
  failOnStatus(job, encoder, result);
  return result;
}

// The intermediate movie holds no stream the reader can use.
bool unreadable(VXMediaInfo& movie) {
  return movie.videoStreams.empty() && movie.audioStreams.empty();
}

int convertIntermediate(VXConversion& job, const std::string& outputPath) {
  std::unique_ptr<WorkingFolder> folder = makeWorkingFolder(job);
  if (!folder) return 0;
  std::string movie = folder->file(kMovieName);
  job.bIntermediate = true;
  job.firstPassWeight = 0.75;
  job.nPass = 0;

  std::vector<std::string> args;
  job.construct_quicktime_args(args, movie);
  int result = runTool(job, "RIRivodev", args);
  if (!job.bIntermediate || job.abortRequested()) return result;
  // A movie of a failed first pass may read well and still lack its end.
  failOnStatus(job, "RIRivodev", result);
  if (!job.errorMessage.empty()) return result;

  job.progress = 0.0;
  job.nPass = 1;
  VXMediaReader reader(job.pDefinition);
  VXMediaInfoPtr info = reader.readMediaInfo(movie);
  if (unreadable(*info)) {
    job.errorMessage = "Unable to read the intermediate movie " + movie;
    return result;
  }
  VXMediaInfo& main = *job.sources[0];
  diagWrite("=====================================================\n");
  diagPrintf("New Movie Count (%i,%i)\n", static_cast<int>(info->videoStreams.size()),
             static_cast<int>(info->audioStreams.size()));
  diagPrintf("Old Movie Count (%i,%i)\n", static_cast<int>(main.videoStreams.size()),
             static_cast<int>(main.audioStreams.size()));
  diagWrite("=====================================================\n");

  std::vector<VXMediaInfoPtr> inputs = job.sources;
  inputs[0] = info;
  args.clear();
  if (!job.construct_ffmpeg_args(inputs, args, outputPath)) return result;
  result = runTool(job, "ffmpeg", args);
  failOnStatus(job, "ffmpeg", result);
  return result;
}

int convertOnPath(VXConversion& job, const std::string& outputPath, const std::string& encoder,
                  const std::string& decoder) {
  if (decoder == "ffmpeg") {
    if (encoder == "ffmpeg") return convertDirect(job, outputPath);
    if (!helperEncoderTool(encoder).empty()) return convertPiped(job, outputPath, encoder);
  } else if (decoder == "quicktime" && encoder == "ffmpeg") {
    return convertIntermediate(job, outputPath);
  }
  job.errorMessage =
      "Unable to process, illegal encoder/decoder combination (" + encoder + ", " + decoder + ")";
  return 0;
}

}  // namespace

std::vector<std::string> VXConversion::coverExtractionArgs() const {
  return {"-i",     sources[0]->toolPath(),
          "-y",     "-map",
          "0:v:0",  "-c",
          "copy",   "-frames:v",
          "1",      "-f",
          "image2", toolPathArgument(coverFile)};
}

std::string helperEncoderTool(const std::string& family) {
  if (family == "coreaudio") return "ca_convert";
  if (family == "ttaenc") return "ttaenc";
  return "";
}

int VXConversion::convert(const std::string& outputPath) {
  bIntermediate = false;
  bVideoPasses = false;
  runStart = 0.0;
  runShare = 1.0;
  runFrames = 0;
  smartCutList.clear();
  nVideoPass = 0;
  passLog.clear();
  progress = 0.0;
  bForce = bForceConversion;
  pipedEncoder.clear();
  coverFile.clear();
  toolOutput.clear();
  errorMessage.clear();
  reportedLength = -1.0;
  reportedFrames = -1;
  clearAbort();

  if (!bMatched) {
    errorMessage = "Cannot convert to selected output type";
    return 0;
  }
  // A plan without video or audio (a silent video for an audio destination)
  // would leave the tools an output without streams.
  if (std::none_of(streamTypes.begin(), streamTypes.end(),
                   [](const std::string& t) { return t == "video" || t == "audio"; })) {
    errorMessage = "No video or audio stream to convert";
    return 0;
  }
  if (convertStart > 0.0 && duration > 0.0 && convertStart >= duration) {
    errorMessage = formatString("The start (%g s) is past the end of the file (%.1f s)",
                                convertStart, duration);
    return 0;
  }
  if (std::string why = planRates(); !why.empty()) {
    errorMessage = why;
    return 0;
  }
  int result = convertOnPath(*this, outputPath, getEncoder(), getDecoder());
  nVideoPass = 0;
  passLog.clear();
  // The tags the writer left out go into the working file, so that the
  // output judged below is the one the host gets.
  if (errorMessage.empty() && !abortRequested()) addTagsAfterWriter(outputPath);
  // Whatever the path, a run that seems to have succeeded has its output
  // judged against the plan: the outcome must not depend on which tools
  // wrote it.
  if (errorMessage.empty() && !abortRequested()) errorMessage = outputShortfall(*this, outputPath);
  return result;
}

}  // namespace vexa
