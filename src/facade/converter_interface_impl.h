// The facade behind ConverterInterface: its fields, the job holder and the
// background operations. One file per group of operations:
// converter_interface_impl.cc (lifecycle, status, reads),
// converter_conversion.cc (match, conversion, raw runs),
// converter_queries.cc (queries and edits), converter_catalogue.cc
// (destinations and parameter context), converter_thumbnail.cc.
//
// Thread-safety: see vexa/converter_interface.h. The status word is the only
// field under the facade's lock. The job pointer is swapped under a lock of its own, so
// getProgress and cancelConversion may race with a read replacing the job;
// the job's progress and abort flag are atomics of their own. Everything
// else is written by the host between operations, or by the one running
// operation. No path holds the status lock and the job holder's lock at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "conversion/conversion.h"
#include "facade/delegate_boundary.h"
#include "facade/file_times.h"
#include "facade/my_context.h"
#include "media/read_control.h"
#include "task/working_folder.h"
#include "vexa/converter_interface.h"
#include "vexa/partial_output.h"

namespace vexa {

// The facade's current conversion job; empty until the first read. The
// pointer is swapped under its own lock (held only for the copy), so that a
// host polling progress never races with a read replacing the job.
struct VXObjects {
  std::shared_ptr<VXConversion> get() const {
    std::lock_guard<std::mutex> guard(lock);
    return conversion;
  }
  void set(std::shared_ptr<VXConversion> job) {
    std::lock_guard<std::mutex> guard(lock);
    conversion.swap(job);
  }

 private:
  mutable std::mutex lock;
  std::shared_ptr<VXConversion> conversion;  // GUARDED_BY(lock)
};

// How a finished conversion is judged.
struct ConversionOutcome {
  const char* domain = nullptr;  // null: success
  std::string logText;           // the log line, "" on success
  int code = 0;                  // a ConverterErrorCode on failure
  std::string reason;            // what the host is told, "" on success
};

// First match wins: aborted; an error message left by the run; no file at
// `workingFile`; an empty file there (not in pipe mode).
ConversionOutcome judgeConversion(bool aborted, const std::string& errorMessage,
                                  const std::string& workingFile, bool pipeMode);

class ConverterInterfaceImpl : public ConverterInterface,
                               public std::enable_shared_from_this<ConverterInterfaceImpl> {
 public:
  explicit ConverterInterfaceImpl(std::shared_ptr<ConverterDelegate> delegate);
  ~ConverterInterfaceImpl() override;

  int getStatus() override;
  std::string errorString() override;
  std::string logString() override;
  std::shared_ptr<void> userInfo() override;
  void setUserInfo(std::shared_ptr<void> info) override;
  bool bUsePipe() override { return bUsePipe_; }
  void setBUsePipe(bool usePipe) override { bUsePipe_ = usePipe; }

  void startRead(const std::string& path) override;
  void blockingRead(const std::string& path) override;
  void addExtraFile(const std::string& path) override;
  void removeExtraFile(int index) override;
  std::string extraFilename(int index) override;
  int fileCount() override;

  void startMatch(const std::string& destination) override;
  void startMatch(const std::string& destination, const std::string& location,
                  const std::string& baseName) override;
  void startConversion(const std::string& location, const std::string& baseName) override;
  void cancelConversion() override;
  void cancel() override;
  void shutdown() override;
  void reset() override;
  double getProgress() override;
  std::string getFinalFile() override { return finalFile; }
  void setLimit(double seconds) override { convertLimit = seconds; }
  void setForceConversion(bool force) override { bForceConversion = force; }
  void setReplaceExisting(bool replace) override { replaceExisting = replace; }
  void setUseFastStart(bool fastStart) override { bUseFastStart = fastStart; }
  void setParameter(const std::optional<std::string>& value, const std::string& name) override;
  void setStandingParameter(const std::optional<std::string>& value,
                            const std::string& name) override;
  // The host's fast-start choice, else the destination's.
  bool fastStartFor(const std::string& destination) const;
  bool needsConversion() override;
  bool needsVideoConversion() override;
  bool needsAudioConversion() override;
  MatchPlan matchPlan(const std::string& location, const std::string& baseName) override;
  void startFFMPEG(const std::vector<std::string>& args) override;

  void startThumbnail(const std::string& out) override;
  void generateThumbnail(const std::string& source, const std::string& out,
                         const std::map<std::string, std::string>& params) override;

  int videoStreamCount() override { return videoStreamCount(0); }
  int audioStreamCount() override { return audioStreamCount(0); }
  int subtitleStreamCount() override { return subtitleStreamCount(0); }
  int videoStreamCount(int file) override;
  int audioStreamCount(int file) override;
  int subtitleStreamCount(int file) override;
  double getDuration() override;
  double getBitRate() override;
  bool isAudioOnlyFile() override;
  bool isVideoOnlyFile() override;
  bool isDRM() override;
  std::optional<std::string> getMeta(const std::string& key) override;
  std::string shortMovieHTML() override;
  std::string longMovieHTML() override { return shortMovieHTML(); }
  std::string matchHTML() override;
  std::optional<MediaProperties> mediaProperties(int file) override;

  double videoFPS(int code) override;
  std::string videoCodec(int code) override;
  std::string videoCodecInfo(int code) override;
  int videoWidth(int code) override;
  int videoHeight(int code) override;
  double videoPAR(int code) override;
  double videoDAR(int code) override;
  std::optional<std::string> audioCodec(int code) override;
  std::string audioCodecInfo(int code) override;
  int audioChannels(int code) override;
  int audioSampleRate(int code) override;
  long long audioBitRate(int code) override;
  std::optional<std::string> audioLanguage(int code) override;
  std::optional<std::string> audioTitle(int code) override;
  std::optional<std::string> subtitleCodec(int code) override;
  std::optional<std::string> subtitleLanguage(int code) override;
  std::optional<std::string> subtitleTitle(int code) override;

  void setAudioLanguage(const std::string& language, int code) override;
  void setAudioTitle(const std::string& title, int code) override;
  void setSubtitleLanguage(const std::string& language, int code) override;
  void setSubtitleTitle(const std::string& title, int code) override;
  void setMeta(const std::string& key, const std::optional<std::string>& value) override;
  std::optional<std::string> getTitle() override { return getMeta("title"); }
  std::optional<std::string> getArtist() override { return getMeta("artist"); }
  std::optional<std::string> getAlbum() override { return getMeta("album"); }
  std::optional<std::string> getGenre() override { return getMeta("genre"); }
  std::optional<std::string> getTrack() override { return getMeta("track"); }
  void setTitle(const std::optional<std::string>& v) override { setMeta("title", v); }
  void setArtist(const std::optional<std::string>& v) override { setMeta("artist", v); }
  void setAlbum(const std::optional<std::string>& v) override { setMeta("album", v); }
  void setGenre(const std::optional<std::string>& v) override { setMeta("genre", v); }
  void setTrack(const std::optional<std::string>& v) override { setMeta("track", v); }
  void setSkipVideo(int code, bool skip) override { setSkip(skipVideo, code, skip); }
  void setSkipAudio(int code, bool skip) override { setSkip(skipAudio, code, skip); }
  void setSkipSubtitle(int code, bool skip) override { setSkip(skipSubtitle, code, skip); }
  bool getSkipVideo(int code) override { return skipVideo.count(code) != 0; }
  bool getSkipAudio(int code) override { return skipAudio.count(code) != 0; }
  bool getSkipSubtitle(int code) override { return skipSubtitle.count(code) != 0; }
  void setAudioOnly(bool audioOnly) override;
  void setVideoOnly(bool videoOnly) override;

  void setAudioSelection(const std::vector<int>& codes) override { audioSelection = codes; }
  void setSubtitleSelection(const std::vector<int>& codes) override { subtitleSelection = codes; }
  void setAllAudio(bool all) override { bAllAudio = all; }
  void setStart(double seconds) override { convertStart = seconds; }
  void setKeyframeCut(bool keyframeCut) override { bKeyframeCut = keyframeCut; }

  void setOverride(const std::optional<std::string>& value, const std::string& name) override;
  void setOverride(double value, const std::string& name) override;
  void clearOverrides() override { context.clearOverrides(); }
  void setThreadCount(int threads) override { nThreads = threads; }
  void holdSource(std::optional<SourceIdentity> identity) override { sourceHold = identity; }
  std::shared_ptr<const HeldSource> heldSource() const override;

  // Internal: stores the word and, unless it is 5, resets the job's progress.
  void setStatus(int status);
  // Internal: the conversion's progress for the delegate (conversion_progress.cc).
  void reportProgress(VXConversion& job);

 private:
  std::shared_ptr<VXConversion> conversion() const { return objects.get(); }
  void setConversion(std::shared_ptr<VXConversion> job) { objects.set(std::move(job)); }
  VXMediaInfoPtr mainSource() const;
  static void setSkip(std::set<int>& set, int code, bool skip);

  // A new operation starts on the host's thread: the last failure's text
  // and an earlier cancel are spent.
  void beginOperation();
  // Ends an operation with one delegate call; a failure's reason becomes
  // errorString()'s text.
  void finish(DelegateMethod call, const ConverterError* error, int index = -1);
  void fail(DelegateMethod call, const char* domain, int code, const std::string& reason,
            int index = -1);
  // True (and the operation failed through `call`) when a blocking call
  // comes from inside a delegate call.
  bool refuseInsideDelegate(DelegateMethod call, const char* domain, const char* what);
  // Why no definition is loaded, "" when one is; resolves cd first.
  std::string definitionProblem();
  // Reads `path` under the facade's cancel and the read time limit. The
  // read admission is held on return unless the read was cancelled, timed
  // out or never admitted (*admitted says which).
  VXMediaInfoPtr readSource(const std::string& path, bool extra,
                            std::optional<ConverterError>* error, bool* admitted);
  void removeLeftovers();
  // True on a thread that runs one of this facade's operations.
  bool runsOnThisThread() const;

  // Counts an operation from its start (on the host's thread) to its end
  // (on the operation's thread), for shutdown() to wait for.
  class OperationScope {
   public:
    explicit OperationScope(ConverterInterfaceImpl& facade);
    ~OperationScope();
    // Marks the calling thread as this operation's.
    void enter();

   private:
    ConverterInterfaceImpl& facade;
    const ConverterInterfaceImpl* outer = nullptr;
    bool entered = false;
  };

  // Background work; each runs on the thread that holds the facade.
  void read();
  void readExtra(const std::string& path);
  void startMatchInternal(const std::string& code);
  // startConversion without clearing a pending host cancel: the second half
  // of a match-and-convert the host started (and may have cancelled).
  void beginConversion(const std::string& location, const std::string& baseName);
  void match();
  void convert();
  // Ends a conversion that cannot start: status 6, the delegate told why.
  void refuseConversion(int code, const std::string& reason);
  void runffmpeg(const std::vector<std::string>& args);
  void thumbnail(const std::string& out);
  // Runs `work` on a new detached thread that holds this facade.
  template <typename Work>
  void runInBackground(Work work);

  std::mutex lock;
  int nStatus = 0;          // GUARDED_BY(lock)
  std::string failureText;  // GUARDED_BY(lock): the last failure's reason

  // Background operations under way (or made blocking on a host thread);
  // shutdown() waits for none to be left.
  std::mutex runningLock;
  std::condition_variable runningChanged;
  int nRunning = 0;  // GUARDED_BY(runningLock)

  // Stops reads, thumbnails and a match waiting for its turn.
  InspectionControl readControl;
  // The last read's failure, which a match of its job repeats.
  std::optional<ConverterError> readFailure;
  // When the last progress call went to the delegate.
  std::chrono::steady_clock::time_point lastProgressCall;

  std::string filename;
  std::string destination;
  std::string finalFile;
  std::string workingFile;
  // The hidden folder beside finalFile that workingFile is in, or null;
  // removed with the partial file on failure.
  std::unique_ptr<PartialOutput> partialOutput;
  // Private temporary folder of the last conversion in pipe mode or with a
  // working extension, or null; removed with what is left in it.
  std::unique_ptr<WorkingFolder> conversionFolder;
  VXObjects objects;
  const std::shared_ptr<ConverterDelegate> delegate;
  std::atomic<std::shared_ptr<void>> userInfo_;
  bool bAudioOnly = false;
  bool bVideoOnly = false;
  bool bForceConversion = false;
  bool replaceExisting = true;
  std::optional<bool> bUseFastStart;  // none: the destination decides
  MyContext context;
  bool bConvertAfterMatch = false;
  std::string storedLocation;
  std::string storedBaseName;
  bool bUsePipe_ = false;
  double convertLimit = 0.0;
  int nThreads = -1;
  FileTimes fileTimes;  // creation (fileTime) and modification (fileTimeModified)
  std::set<int> skipAudio;
  std::set<int> skipVideo;
  std::set<int> skipSubtitle;
  std::vector<int> audioSelection;     // stream codes; empty: all
  std::vector<int> subtitleSelection;  // stream codes; empty: all
  bool bAllAudio = false;
  double convertStart = 0.0;
  bool bKeyframeCut = false;
  // How reads of the main file hold it; none: they do not.
  std::optional<SourceIdentity> sourceHold;
  // The process's definition; null while none can be loaded.
  const VXDefinition* cd;
};

template <typename Work>
void ConverterInterfaceImpl::runInBackground(Work work) {
  auto scope = std::make_unique<OperationScope>(*this);
  std::thread([self = shared_from_this(), scope = std::move(scope),
               work = std::move(work)]() mutable {
    scope->enter();
    work(*self);
    scope.reset();
  }).detach();
}

}  // namespace vexa
