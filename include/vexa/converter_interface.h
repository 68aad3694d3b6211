// ConverterInterface: the library's facade, one object per media file.
//
// A host creates a facade with its delegate, reads a file (startRead),
// queries and edits what was found, matches it against a destination of
// the conversion definition (startMatch) and converts it
// (startConversion), polling getStatus and getProgress meanwhile and
// perhaps calling cancel. Every long operation ends in exactly one delegate
// call with an error record or null. No operation throws or returns an
// error code: a failure's reason reaches the delegate and errorString()
// (see vexa/converter_error.h). The library never ends its host process.
//
// Status word: 0 idle, 1 reading, 2 read finished, 3 matching, 4 match
// finished, 5 converting, 6 conversion finished. It never returns to 0.
//
// Stream codes name one stream of one file of the job: the file index (0
// the main file, then extra files in the order added) in the upper 16
// bits, the index among that file's streams of one kind in the lower 16.
//
// Lifetime: facades are made by create() and shared. Each background
// operation holds its facade until its delegate call has returned, so a
// host may drop its reference right after starting one. The facade keeps
// its delegate alive. When the last reference goes, and when the process
// exits, the facade shuts down (see shutdown()): an output a host left
// half written is removed, never left behind.
//
// Thread-safety: the host must not run two operations on one facade at the
// same time, nor edit it (skip sets, flags, overrides, metadata) while an
// operation of that facade is under way. getStatus, getProgress, cancel,
// cancelConversion and shutdown may be called from any thread at any time.
// Different facades are independent; process-wide admission allows one
// read, three matches and one thumbnail at a time. A read that waits for
// its turn can be cancelled; an inspection tool that gives no answer
// within the preference "read.timeout" (seconds, default 300) is stopped
// and the read fails with kErrorReadTimedOut. A cancelled or timed-out read
// gives up its admission at once.
//
// "REQUIRES: a job" marks operations valid only once a read (or
// startFFMPEG, or generateThumbnail) has created the facade's job; without
// one they do nothing and answer a default.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexa/converter_delegate.h"
#include "vexa/export.h"

namespace vexa {

class HeldSource;

// The plan of a matched job, for hosts that show or script it.
struct PlannedStream {
  std::string kind;  // "video", "audio" or "subtitle"
  int file = 0;      // index of the source file
  int index = 0;     // index among that file's streams of the kind
  bool matched = false;
  std::vector<std::map<std::string, std::string>> targets;  // the rule's targets as text
};

// One stream of a matched plan as the conversion will write it, or a
// stream of the source it leaves out: the same decision the argument list
// follows.
struct PlannedOutput {
  std::string kind;    // "video", "audio", "subtitle" or "cover"
  int file = 0;        // index of the source file
  int index = 0;       // index among that file's streams of the kind
  int output = -1;     // index among the output's streams; -1 when left out
  std::string action;  // "copy", "convert" or "drop"
  std::string codec;   // the codec written; "" when left out
  std::string reason;  // why it is converted or left out; "" for a copy
  int channels = 0;    // converted audio: the channels written; 0 otherwise
  // Video: the picture size written ("1280x720") and its frame rate (a
  // copy's are the source's; 0 when unknown). Converted streams: the
  // encoder's quality setting ("CRF 19", "q 4"), the bit rate asked for in
  // bit/s (0 when none), the filters by purpose ("deinterlace", "tone-map").
  std::string size = {};
  double fps = 0;
  std::string quality = {};
  int64_t bitRate = 0;
  std::vector<std::string> filters = {};
};

// One command of a conversion, as a shell would run it.
struct PlannedCommand {
  std::vector<std::string> argv;  // the tool's path, then its arguments
  // Runs at the same time as the next command (the writer of a named pipe
  // the next one reads).
  bool concurrent = false;
};

struct MatchPlan {
  bool matched = false;
  std::string destination;
  std::string extension;         // of the output file
  std::string workingExtension;  // written while converting, "" when the same
  std::string encoder;           // tool family writing the output
  std::string decoder;           // tool family reading the source
  // Matched: one line per entry of `outputs` ("audio 0:1: convert to aac:
  // mp4 does not copy flac"), then "note: " lines; otherwise one line per
  // planned stream with the rule's targets.
  std::string log;
  std::string dump;  // the plan's dump text
  std::vector<PlannedStream> streams;
  // The output streams in output order, then what the output leaves out.
  std::vector<PlannedOutput> outputs;
  // What the plan cannot apply of the host's settings ("override bits=...
  // is not applied: ...").
  std::vector<std::string> notes;
  // The ffmpeg argument list the conversion to `outputPath` would run, the
  // output path last; where a helper encoder (ca_convert, ttaenc) writes
  // the output, ffmpeg's list for the WAV stream it hands the helper, whose
  // working file name is then last. Empty when it cannot be built
  // (errorString says why) or nothing matched.
  std::vector<std::string> ffmpegArguments;
  // Every command the conversion runs, in order: taking out a cover to
  // attach, making the named pipe, the writer and the helper encoder
  // reading it. Working files are named relative to the working folder.
  // Empty when ffmpegArguments is.
  std::vector<PlannedCommand> commands;
  std::string outputPath;
};

// What a destination does, read from the definition's rules and codecs.
struct DestinationSummary {
  std::vector<std::string> containers;  // container types it writes
  // By stream kind ("video", "audio", "subtitle"): the codecs it copies
  // (when they fit) and the ones it encodes to.
  std::map<std::string, std::vector<std::string>> copies, encodes;
  std::vector<std::string> limits;  // "video at most 1920x1080", "audio at 160000 bit/s" ...
};

// The numbers a parameter takes on one encoder's own scale ("quality 0 to
// 51" for H.264's CRF), and what its named values mean there.
struct ParameterScale {
  std::string codec;  // the definition's codec name: "h264", "vp9" ...
  double lowest = 0, highest = 0;
  std::map<std::string, std::string> levels;  // "low" -> "28" ...
};

// What a host checked of a main file before having it read (holdSource).
struct SourceIdentity {
  // The file it found there (stat's st_dev and st_ino); both 0: any file.
  unsigned long long device = 0;
  unsigned long long inode = 0;
  // True: a symbolic link as the path's last part is refused, not followed.
  bool refuseLink = false;
};

// The stored properties of one file of the job, as text by property name.
struct MediaProperties {
  std::map<std::string, std::string> general;  // "fullpath", "container_type", ...
  std::vector<std::map<std::string, std::string>> video, audio, subtitle;
  std::map<std::string, std::string> meta;
  std::string dump;  // the description's dump text
};

class VEXA_EXPORT ConverterInterface {
 public:
  // A new facade with status 0, no job and an empty override map. Loads the
  // conversion definition first when the process has not done so yet. A
  // definition that cannot be loaded calls the alert hook (vexa/alert.h)
  // and every operation of the facade then fails with kErrorNoDefinition;
  // the host may name another definition and create a new facade.
  // REQUIRES: delegate != null.
  static std::shared_ptr<ConverterInterface> create(std::shared_ptr<ConverterDelegate> delegate);

  virtual ~ConverterInterface();
  ConverterInterface(const ConverterInterface&) = delete;
  ConverterInterface& operator=(const ConverterInterface&) = delete;

  // --- Status, texts, host properties ------------------------------------

  virtual int getStatus() = 0;
  // The reason of the last failed operation, the text its delegate call
  // carried, until the next operation starts; otherwise the job's last
  // tool message ("" without a job).
  virtual std::string errorString() = 0;
  // The job's collected tool output; "" without a job.
  virtual std::string logString() = 0;
  virtual std::shared_ptr<void> userInfo() = 0;
  virtual void setUserInfo(std::shared_ptr<void> info) = 0;
  virtual bool bUsePipe() = 0;
  // true: the output is a named pipe (owner-only) in the private temporary
  // folder, which the host reads while the encoder writes.
  virtual void setBUsePipe(bool usePipe) = 0;

  // --- Reading -----------------------------------------------------------

  // Reads the main file on a background thread (status 1, then 2) and
  // replaces the job; finishedReadWithError follows.
  virtual void startRead(const std::string& path) = 0;
  // The same on the caller's thread; the delegate has been called on this
  // thread when it returns. Called from inside a delegate call it fails at
  // once (kErrorCalledFromDelegate).
  virtual void blockingRead(const std::string& path) = 0;
  // Reads an extra file into the job in the background; finishedReadExtraFile
  // follows with its index. REQUIRES: a job.
  virtual void addExtraFile(const std::string& path) = 0;
  // Removes the extra file at `index`; never the main file (0).
  virtual void removeExtraFile(int index) = 0;
  // Full path of the job's file at `index`; "" outside the list.
  virtual std::string extraFilename(int index) = 0;
  // Main file plus extra files; 0 without a job.
  virtual int fileCount() = 0;

  // --- Matching and conversion -------------------------------------------

  // Matches the job against `destination` in the background (status 3,
  // then 4); finishedMatchWithError follows. REQUIRES: a job.
  virtual void startMatch(const std::string& destination) = 0;
  // Matches, then on success converts into `location`/`baseName`.EXT;
  // finishedConversionWithError follows (finishedMatchWithError when the
  // match failed). REQUIRES: a job.
  virtual void startMatch(const std::string& destination, const std::string& location,
                          const std::string& baseName) = 0;
  // Converts the matched job into the folder `location` under `baseName`
  // plus the destination's extension ("-1" is appended when that would be
  // the source file itself). Status 5, then 6. An existing other file of
  // that name is replaced only on success (and not at all after
  // setReplaceExisting(false)); a failed or cancelled conversion never
  // touches it. REQUIRES: a job.
  virtual void startConversion(const std::string& location, const std::string& baseName) = 0;
  // False: a conversion whose output name is taken when it ends, even by a
  // file that appeared while it ran, fails with the reason "PATH exists"
  // and leaves that file alone. True (the default): it is replaced.
  virtual void setReplaceExisting(bool replace) = 0;
  // Asks the running conversion or raw run to stop; any thread.
  virtual void cancelConversion() = 0;
  // Stops whatever the facade is doing: a read or extra read (also one
  // waiting for its turn), a match, a conversion, a thumbnail. The
  // operation ends in its delegate call with its domain's cancel code;
  // any thread. The next operation starts afresh.
  virtual void cancel() = 0;
  // cancel(), then waits until the facade's operations (their tools and
  // delegate calls) have ended and removes what they left half written.
  // Called from inside one of this facade's delegate calls it does not
  // wait for that call. Any thread; the facade may be used again after.
  virtual void shutdown() = 0;
  // Progress 0 and the job's tool output emptied.
  virtual void reset() = 0;
  // 0..1 of the running conversion, 1 after a successful one; any thread.
  virtual double getProgress() = 0;
  // Path the finished output has; "" before the first conversion.
  virtual std::string getFinalFile() = 0;
  // Duration limit in seconds for the next conversions; 0 keeps the job's.
  virtual void setLimit(double seconds) = 0;
  virtual void setForceConversion(bool force) = 0;
  // Index before the data (MP4 family). Until a host calls this, the
  // destination's "faststart" property decides.
  virtual void setUseFastStart(bool fastStart) = 0;
  // Meaningful after a successful match. REQUIRES: a job.
  virtual bool needsConversion() = 0;
  virtual bool needsVideoConversion() = 0;
  virtual bool needsAudioConversion() = 0;
  // The current plan, with the ffmpeg argument list a direct conversion
  // into `location`/`baseName` would run (the switches handed to the job as
  // a conversion hands them). REQUIRES: a job.
  virtual MatchPlan matchPlan(const std::string& location, const std::string& baseName) = 0;
  // Runs ffmpeg with `args` in the background on a new empty job (status
  // 5, no delegate call); follow it with getProgress and logString.
  virtual void startFFMPEG(const std::vector<std::string>& args) = 0;

  // --- Thumbnails --------------------------------------------------------

  // A still image of the main file at `out`, tool and seek time chosen from
  // the file; in the background, one at a time in the process;
  // finishedThumbnailWithError follows. REQUIRES: a job.
  virtual void startThumbnail(const std::string& out) = 0;
  // Runs ffmpeg on the caller's thread: the exact frame at params["time"]
  // (as ffmpeg reads -ss; absent or empty: chosen as startThumbnail
  // chooses), sized by "width" and/or "height" (pixels; one alone keeps
  // the shape), or with "sheet" = "COLSxROWS" a contact sheet of evenly
  // spaced frames with their times; every other entry an ffmpeg output
  // option ("s" or "-s") and its value. A file whose only picture is a
  // cover gives the cover. Then finishedThumbnailWithError on this thread,
  // with an error when the source cannot be read, the parameters cannot
  // be taken or the file has no such image (its reason says which), or
  // no image was written. Creates a job for `source` when there is none.
  // Fails at once from inside a delegate call.
  virtual void generateThumbnail(const std::string& source, const std::string& out,
                                 const std::map<std::string, std::string>& params) = 0;

  // --- Queries (defaults without a job or file) --------------------------

  virtual int videoStreamCount() = 0;
  virtual int audioStreamCount() = 0;
  virtual int subtitleStreamCount() = 0;
  virtual int videoStreamCount(int file) = 0;
  virtual int audioStreamCount(int file) = 0;
  virtual int subtitleStreamCount(int file) = 0;
  virtual double getDuration() = 0;
  virtual double getBitRate() = 0;
  virtual bool isAudioOnlyFile() = 0;
  virtual bool isVideoOnlyFile() = 0;
  virtual bool isDRM() = 0;
  virtual std::optional<std::string> getMeta(const std::string& key) = 0;
  virtual std::string shortMovieHTML() = 0;
  virtual std::string longMovieHTML() = 0;
  virtual std::string matchHTML() = 0;
  // The stored properties of the job's file at `file`; none outside the list.
  virtual std::optional<MediaProperties> mediaProperties(int file) = 0;

  // Per stream (code: file << 16 | stream).
  virtual double videoFPS(int code) = 0;
  virtual std::string videoCodec(int code) = 0;
  virtual std::string videoCodecInfo(int code) = 0;
  virtual int videoWidth(int code) = 0;
  virtual int videoHeight(int code) = 0;
  virtual double videoPAR(int code) = 0;
  virtual double videoDAR(int code) = 0;
  virtual std::optional<std::string> audioCodec(int code) = 0;
  virtual std::string audioCodecInfo(int code) = 0;
  virtual int audioChannels(int code) = 0;
  virtual int audioSampleRate(int code) = 0;
  virtual long long audioBitRate(int code) = 0;
  virtual std::optional<std::string> audioLanguage(int code) = 0;
  virtual std::optional<std::string> audioTitle(int code) = 0;
  virtual std::optional<std::string> subtitleCodec(int code) = 0;
  virtual std::optional<std::string> subtitleLanguage(int code) = 0;
  virtual std::optional<std::string> subtitleTitle(int code) = 0;

  // --- Edits -------------------------------------------------------------

  virtual void setAudioLanguage(const std::string& language, int code) = 0;
  virtual void setAudioTitle(const std::string& title, int code) = 0;
  virtual void setSubtitleLanguage(const std::string& language, int code) = 0;
  virtual void setSubtitleTitle(const std::string& title, int code) = 0;
  // Sets the main file's metadata; none leaves it unchanged.
  virtual void setMeta(const std::string& key, const std::optional<std::string>& value) = 0;
  virtual std::optional<std::string> getTitle() = 0;
  virtual std::optional<std::string> getArtist() = 0;
  virtual std::optional<std::string> getAlbum() = 0;
  virtual std::optional<std::string> getGenre() = 0;
  virtual std::optional<std::string> getTrack() = 0;
  virtual void setTitle(const std::optional<std::string>& value) = 0;
  virtual void setArtist(const std::optional<std::string>& value) = 0;
  virtual void setAlbum(const std::optional<std::string>& value) = 0;
  virtual void setGenre(const std::optional<std::string>& value) = 0;
  virtual void setTrack(const std::optional<std::string>& value) = 0;
  // Skip sets: streams left out of the next match. Work without a job.
  virtual void setSkipVideo(int code, bool skip) = 0;
  virtual void setSkipAudio(int code, bool skip) = 0;
  virtual void setSkipSubtitle(int code, bool skip) = 0;
  virtual bool getSkipVideo(int code) = 0;
  virtual bool getSkipAudio(int code) = 0;
  virtual bool getSkipSubtitle(int code) = 0;
  virtual void setAudioOnly(bool audioOnly) = 0;
  virtual void setVideoOnly(bool videoOnly) = 0;

  // --- Tracks ------------------------------------------------------------

  // The audio (subtitle) streams of the next matches, by stream code, in
  // the order the output gets them: only these (skip sets still apply),
  // the first marked as its kind's default track and the others not. An
  // empty list: every stream in source order, marked as in the source.
  // Work without a job.
  virtual void setAudioSelection(const std::vector<int>& codes) = 0;
  virtual void setSubtitleSelection(const std::vector<int>& codes) = 0;
  // Audio-only output takes every audio stream (every chosen one) instead
  // of the first; a match whose container holds fewer fails and says so.
  virtual void setAllAudio(bool all) = 0;
  // Seconds of the source skipped before the next conversions start (every
  // input, extra files too, starts there); 0 from the beginning. With
  // setLimit it makes a clip.
  virtual void setStart(double seconds) = 0;
  // false (the default): a clip of a copied video starts on the very frame
  // asked for, the video re-encoded for it. true: the copy starts at the
  // keyframe at or before the start, fast and without re-encoding.
  virtual void setKeyframeCut(bool keyframeCut) = 0;
  // The ISO 639-2 code of a language name or code ("en", "English" and
  // "fre" give "eng" and "fra"); none for a text that names no language.
  static std::optional<std::string> languageCode(const std::string& text);

  // --- Parameter context -------------------------------------------------

  // none removes the override `name`; a text is stored as it stands.
  virtual void setOverride(const std::optional<std::string>& value, const std::string& name) = 0;
  // A number is stored as its shortest text form (2 becomes "2").
  virtual void setOverride(double value, const std::string& name) = 0;
  virtual void clearOverrides() = 0;
  // Encoder threads for the next conversion; -1 means not given.
  virtual void setThreadCount(int threads) = 0;
  // This facade's value of the definition parameter `name` (quality, speed,
  // max-size ...), answered before the preference store; none removes it.
  // It counts only for destinations that take the parameter.
  virtual void setParameter(const std::optional<std::string>& value, const std::string& name) = 0;
  // A standing value of the parameter `name`, as the user's settings give
  // it: answered after setParameter's and before the preference store, and
  // like a stored preference it never re-encodes a stream that would be
  // copied. None removes it.
  virtual void setStandingParameter(const std::optional<std::string>& value,
                                    const std::string& name) = 0;

  // --- Holding the source ------------------------------------------------

  // From the next read of the main file on (startRead, blockingRead, and
  // generateThumbnail's own), the file is opened once and kept open as long
  // as its job lasts, and every tool the job runs on it (the inspection,
  // every stage of a conversion, thumbnails, the helper encoders) reads that
  // open file rather than the path: a file renamed over it, or a link put
  // in its place, after the open is never read. A read that opens another
  // file than the one `identity` names (device and inode, when given), or
  // meets a link that refuseLink forbids, fails with kErrorReadReplaced and
  // says so.
  // Output names, sidecar subtitles and covers beside the source and every
  // message still go by the path. None (the default): each tool opens the
  // path itself. Extra files are never held.
  virtual void holdSource(std::optional<SourceIdentity> identity) = 0;
  // The main file as the last read held it, for a host that runs tools of
  // its own on it (they are given its descriptor); null when the read held
  // none.
  virtual std::shared_ptr<const HeldSource> heldSource() const { return nullptr; }

  // --- Destination catalogue (loads the definition on first use) ---------

  static int destinationCount();
  // Code of the destination at `index`; "" outside the list.
  static std::string destinationAt(int index);
  static std::optional<std::string> destinationNameFor(const std::string& code);
  static std::optional<std::string> destinationDescriptionFor(const std::string& code);
  static std::optional<std::string> destinationProperty(const std::string& name,
                                                        const std::string& code);
  // Names of the destination's properties, in the definition's order.
  static std::vector<std::string> destinationPropertyNames(const std::string& code);
  // What the destination copies, encodes and limits; empty when unknown.
  static DestinationSummary destinationSummary(const std::string& code);
  // The parameters the destination takes (its "params" property).
  static std::vector<std::string> destinationParameters(const std::string& code);
  // A definition parameter's property names in order, and one property's
  // text ("default", "values", "name", "description" ...); none when missing.
  static std::vector<std::string> parameterPropertyNames(const std::string& name);
  static std::optional<std::string> parameterProperty(const std::string& property,
                                                      const std::string& name);
  // The scales of the codecs destination `code` encodes video to, for a
  // parameter that takes numbers too (its "scale" property); empty
  // otherwise.
  static std::vector<ParameterScale> parameterScales(const std::string& code,
                                                     const std::string& name);
  // Why `value` cannot be given for parameter `name` of destination `code`,
  // saying what is accepted; none when it can.
  static std::optional<std::string> parameterValueError(const std::string& code,
                                                        const std::string& name,
                                                        const std::string& value);
  // The override names the conversion reads (setOverride), and the usual
  // metadata keys (setMeta takes any key; the output keeps those its
  // container holds), sorted.
  static std::vector<std::string> overrideNames();
  static std::vector<std::string> metadataKeys();
  // The definition's name for a codec as a reader reports it ("AVC" and
  // "h264" are "h264"); none when the definition does not know it.
  static std::optional<std::string> codecNameFor(const std::string& reported);

 protected:
  ConverterInterface() = default;
};

}  // namespace vexa
