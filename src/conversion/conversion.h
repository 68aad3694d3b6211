// One conversion job: the media files the host read, the destination they
// are converted for, the plan matching produced (which streams reach the
// output, under which rule pair), the host's switches for the run and the
// run's progress, abort flag and messages.
//
// Thread-safety: a job is used by one operation at a time. While a tool
// runs, `progress`, `bAbort` and the pass weighting that getProgress reads
// are shared with the host's thread without a lock (all atomic); every
// other field is written by the operation that
// owns the job only (errorMessage and toolOutput: the conversion thread).
// The definition and the rule pairs the plan points into outlive every job
// and are not owned; neither is the context.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "attribute/attribute_map.h"
#include "conversion/external_context.h"
#include "conversion/frame_rate.h"
#include "conversion/tag_translation.h"
#include "conversion/tool_complaint.h"
#include "definition/conversion_rule.h"
#include "definition/definition.h"
#include "media/info.h"
#include "media/read_control.h"
#include "task/abort_event.h"
#include "task/run_task.h"

namespace vexa {

// Thrown by addSource for what the job cannot take.
class VXException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One entry of the host's list of stream changes.
struct ConversionMod {
  int file = 0;          // index into the job's sources
  int kind = 0;          // 0 video, 1 audio, 2 subtitle
  int stream = 0;        // index among that file's streams of that kind
  int action = 0;        // 0: exclude the stream from the plan; others ignored
  int64_t reserved = 0;  // set to zero by the facade; not read
};

// One stream of one source of the job, by kind elsewhere.
struct StreamRef {
  int file = 0;    // index into the job's sources
  int stream = 0;  // index among that file's streams of the kind
};

// The copy-or-convert decision for one output stream: shared by the
// argument builder and needsStreamConversion so both always agree.
struct VXCodecChoice {
  VXCodecPtr source;       // definition of the stream's codec, may be null
  VXCodecPtr target;       // definition of the target codec, may be null
  std::string targetName;  // target codec name, "copy" resolved when possible
  std::string flavour;     // first argument of a function-form "codec", else ""
  bool copy = false;       // final: copy the stream (after conversionCause)
  std::string reason;      // why the stream is converted; "" for a copy
  std::string error;       // non-empty: no valid arguments can be built
};

// One stream of the plan as the argument builder decided it: an output
// stream, or a planned stream (or cover) that the output leaves out.
struct VXStreamDecision {
  std::string kind;    // "video", "audio", "subtitle" or "cover"
  int file = 0;        // index into the job's sources
  int index = 0;       // index among that file's streams of the kind
  int output = -1;     // index among the output's streams; -1 when left out
  std::string action;  // "copy", "convert" or "drop"
  std::string codec;   // the codec written (the definition's name); "" when dropped
  std::string reason;  // why converted or dropped; "" for a copy
  int channels = 0;    // converted audio: the channels written; 0 otherwise
  // What the output stream will be, for plans people read. Video: the
  // picture size ("1280x720") and frame rate written (the source's for a
  // copy; 0 when unknown). Converted streams: the encoder's quality setting
  // ("CRF 19"), the bit rate asked for (bit/s; 0 when none) and the filters
  // applied by purpose ("deinterlace", "tone-map").
  std::string size = {};
  double fps = 0;
  std::string quality = {};
  int64_t bitRate = 0;
  std::vector<std::string> filters = {};
};

// Where the keyframes lie around a clip of one video stream, as its
// packets say; times in seconds of the source, -1 when there is none.
struct VXCutPoints {
  std::string path;    // the stream (file:index) and the clip read for it
  std::string source;  // the file the stream is read from
  double start = -1, end = -1;
  bool read = false;       // the packets could be read
  double offset = 0;       // the file's start time, which the times below leave out
  double firstFrame = -1;  // the first frame at or after the start
  double before = -1;      // the last keyframe at or before the start
  double after = -1;       // the first keyframe at or after the start, inside the clip
  // The last keyframe inside a clip that ends inside its group of pictures,
  // from which the end is encoded again; -1 when the copy runs to the end.
  double tail = -1;
  int copiedFrames = 0;  // frames from `after` up to `tail` (or the clip's end)
  int headFrames = 0;    // frames from the start up to `after`
  int tailFrames = 0;    // frames from `tail` up to the end
  // A keyframe is followed, in decoding order, by frames shown before it:
  // they refer to the group before, which a copy from it would not have.
  bool openGop = false;
};

// Fills the written-stream fields of `decision` from the arguments ffmpeg is
// given for output stream `output` (args[first..] are that stream's).
void describeWrittenStream(const std::vector<std::string>& args, size_t first, int output,
                           VXStreamDecision& decision);

class VXConversion : public VXTaskCallback {
 public:
  // REQUIRES: main != null. context may be null; definition outlives the job.
  VXConversion(VXMediaInfoPtr main, VXExternalContext* context, const VXDefinition* definition);
  virtual ~VXConversion() = default;
  VXConversion(const VXConversion&) = delete;
  VXConversion& operator=(const VXConversion&) = delete;

  // --- Task callback (progress and abort) --------------------------------

  // Turns a chunk of tool output into progress, errors and toolOutput.
  void processOutput(VXRunTask* task, const std::string& text) override;
  // Answers abortRequested().
  bool shouldAbort(VXRunTask* task) override;
  // The seconds a run writes: the main file's duration from the host's
  // start on, or the limit as the arguments pass it (whole seconds) when
  // that is shorter.
  double writtenDuration() const;
  // bAbort, or a host cancel of the current run (bHostCancel).
  bool abortRequested() const { return bAbort || bHostCancel; }
  // Readable while abortRequested(), once a stop came through cancel().
  int abortDescriptor() override { return abortEvent.descriptor(); }

  // The host's stop request: sets bAbort and bHostCancel, and wakes the
  // runner of every tool of the job at once.
  void cancel();
  // A new run of the host's: an earlier cancel is spent.
  void clearHostCancel();
  // A new run of the job's: bAbort is reset (a host cancel stays).
  void clearAbort();

  // --- The job itself -----------------------------------------------------

  // sources[index], null when index is out of range.
  VXMediaInfoPtr movieInfo(int index) const;
  // Appends a media without video; throws VXException for one with video.
  int addSource(VXMediaInfoPtr media);
  // Appends an extra file; returns its index in sources.
  int addExtraFile(VXMediaInfoPtr media);
  // Removes sources[index]; never the main file (0); ignores out of range.
  void removeExtraFile(int index);
  // progress, weighted by pass on the intermediate path.
  double getProgress() const;
  void resetProgress() { progress = 0.0; }
  // Runs ffmpeg with args and this job as callback; the tool's status. It
  // gets the held sources' descriptors (makeTask) and `passed` besides.
  int runffmpeg(const std::vector<std::string>& args, const std::vector<int>& passed = {});
  // A task for `tool` that gets the descriptors of the sources held open
  // (VXMediaInfo::held), so that it reads them through their toolPath().
  VXRunTaskPtr makeTask(const std::string& tool, int kind) const;
  // `text` (a tool's message, an argument) with each held source's
  // toolPath() given as the source's own path, for what users read.
  std::string inSourceNames(std::string text) const;

  // --- Matching -----------------------------------------------------------

  // True when a rule pair called `name` matched in the current matching.
  bool isMatched(const std::string& name) const;
  // Plans the streams and tries the rules entries in order; also bMatched.
  bool findConversionMatch(const std::string& destination);
  bool findConversionMatch(const std::string& destination, const std::vector<ConversionMod>& mods);
  // Test pair's expression against the container / planned stream `slot`
  // (sources[file], stream `stream` of the kind); on success record it.
  bool matchContainer(const VXConversionRulePair& pair);
  bool matchVideo(int slot, const VXConversionRulePair& pair, int file, int stream);
  bool matchAudio(int slot, const VXConversionRulePair& pair, int file, int stream);
  bool matchSubtitle(int slot, const VXConversionRulePair& pair, int file, int stream);
  // Why a stream of sources[file] is not planned at all ("skipped by
  // request", "mp3 keeps no video" ...). REQUIRES: it is not planned.
  std::string unplannedReason(const std::string& kind, int file, int stream) const;
  // Why the output's container cannot hold the planned audio streams ("mp3
  // files hold at most 1 audio track(s); 2 are chosen"); "" when it can.
  std::string audioTrackProblem() const;
  // Why the last findConversionMatch found no match ("the file has no
  // audio stream, and mp3 writes audio only"); "" after a match.
  std::string matchProblem;
  std::string emptyPlanReason() const;
  std::string noEntryReason(bool anyRule, bool anyEntry) const;
  // One line per planned stream: "kind:" then the targets' debug/codec texts.
  std::string logMatch() const;
  // The plan: container match and target, then every planned stream.
  std::string dump() const;

  // --- Decisions ----------------------------------------------------------

  std::string getSourceExtension() const;   // main file's container type
  std::string getExtension() const;         // extension of the output file
  std::string getWorkingExtension() const;  // extension written while converting
  // The output would differ from the source file.
  bool needsConversion();
  // Some planned audio (audio) / the planned video (video) stream is
  // re-encoded: the same decision the argument builder takes.
  bool needsStreamConversion(bool audio, bool video);
  // Why a stream whose codec already fits must still be re-encoded
  // ("conversion forced", "size 3840x2160 over the limit 1920x1080" ...); "" when it
  // is copied. `codec`: the target codec's definition, whose template tells
  // which overrides it takes.
  std::string conversionCause(VXAudioInfo& audioStream, const VXAttributeMap& target,
                              const VXCodec& codec, const std::string& flavour);
  std::string conversionCause(VXVideoInfo& videoStream, const VXAttributeMap& target,
                              const VXCodec& codec, const std::string& flavour);
  // The picture knob the host gave ("quality 20") that a copy would not
  // apply but the codec's template for `flavour` does; "" when none, or
  // when the host keeps fit streams copied (copy-when-fit).
  std::string askedPictureChange(const VXCodec& codec, const std::string& flavour) const;
  // Why the rule converts `stream` under `target`: the condition of an
  // earlier pair that would have copied it and that it fails ("channels 6,
  // mp4 copies only channels <= 2"), else that the destination does not
  // copy its codec (keepsCodec false), or that the rule forces it.
  std::string ruleReason(const std::string& kind, VXInfo& stream, const VXAttributeMap& target,
                         bool keepsCodec);
  // Codec choice and copy-or-convert for one stream of kind "video",
  // "audio" or "subtitle", with the reason for a conversion.
  VXCodecChoice chooseCodec(const std::string& kind, VXInfo& stream, const VXAttributeMap& target);
  // The flavour in which `target` is handed to this output's helper encoder
  // ("coreaudio", or "coreaudio_24" for a deeper source), or "" when the
  // codec has none.
  std::string helperFlavour(const VXCodec& target, VXAudioInfo& audio) const;
  std::string getDecoder();  // tool family that reads the source
  // Decoder chosen from a container's decoder list; may be "".
  std::string selectDecoder(const std::string& spec);
  // Tool family that writes the output: the output container's, or ffmpeg
  // when the plan copies every stream.
  std::string getEncoder();
  // The output container declares `property` true ("covers", "rotation").
  bool outputContainerHolds(const std::string& property) const;

  // --- ffmpeg command line ------------------------------------------------

  // Appends the whole ffmpeg argument list (inputs to output) to args.
  // Returns false, with errorMessage set, when a planned stream cannot be
  // turned into valid arguments; args is then incomplete and must not run.
  bool construct_ffmpeg_args(const std::vector<VXMediaInfoPtr>& sources,
                             std::vector<std::string>& args, const std::string& outputPath);
  bool construct_ffmpeg_args(std::vector<std::string>& args, const std::string& outputPath);
  // The default marks of the host's chosen tracks: the first output stream of
  // a chosen kind is the default, the others are not.
  void add_track_dispositions(std::vector<std::string>& args) const;
  // The host's start, before the input `input`: "-ss" for a media file,
  // "-itsoffset" for a subtitle file.
  void add_start_position(std::vector<std::string>& args, const VXMediaInfo& input) const;
  // A clip (a start) that maps subtitles of a sidecar file: its video is
  // converted, which a copy could not keep in step with them ...
  bool clipsSidecar() const;
  // ... and its output starts at zero ("-ss 0"), dropping earlier cues.
  void add_clip_start(std::vector<std::string>& args) const;
  // The tags of the output: the main file's and those the host set, under
  // the names of the output's tag family (tagPlan), or else as ffmpeg reads
  // and writes them.
  void add_tag_options(const std::vector<VXMediaInfoPtr>& inputs, std::vector<std::string>& args);
  // The family of tag names the output's container declares ("tagnames":
  // vorbis, id3, mp4), if any.
  std::optional<TagFamily> outputTagFamily() const;
  // The main file's tags as ffmpeg's reader names them (those of its first
  // audio stream where the container keeps them there), read once by
  // ffmpeg; nullopt when ffmpeg cannot read them.
  const std::optional<TagList>& sourceTags();
  // Adds to the written output at `path` the tags of tagPlan its writer
  // left out. A file that cannot take them safely keeps the writer's tags;
  // the log says why.
  void addTagsAfterWriter(const std::string& path);
  // The main file's container keeps the file's tags with its first audio
  // stream (declared with "streamtags"), as Ogg does.
  bool sourceKeepsStreamTags() const;
  // "%d:%s:%d" of source, kind letter ("a", "v", "s") and stream index.
  static std::string constructMapping(int sourceIndex, const std::string& kind, int streamIndex);
  // The input's cover art goes to the output: it has one, and the output's
  // container (declared with "covers") holds one, or attaches it.
  bool keepsCover(VXMediaInfo& input);
  // The output's container (declared with "attachments") holds the input's
  // cover as an attached file, which the conversion first takes out of the
  // input into a working file (coverFile).
  bool attachesCover(VXMediaInfo& input);
  // The output's container (declared with "covercomment") holds the
  // input's cover in a comment, which the conversion builds from a working
  // copy of the picture (coverFile) into an ffmpeg metadata file
  // (coverCommentFile) that is one more input.
  bool commentsCover(VXMediaInfo& input);
  // Why the input's cover art does not reach the output.
  std::string coverDropReason(VXMediaInfo& input) const;
  // The plan as text: one line per entry of `decisions` ("audio 0:1:
  // convert to aac: mp4 does not copy flac"), then the notes.
  std::string decisionText() const;
  // "override NAME=VALUE is not applied: ..." for every override the host set
  // that the last argument lists left unused.
  std::vector<std::string> unusedOverrideNotes() const;
  // "tag KEY is not kept: ..." for every tag the host set that the output's
  // container cannot hold (it declares the ones it holds as "tags").
  std::vector<std::string> unheldTagNotes() const;
  // "tags added to the file after ffmpeg ...: soar, MusicBrainz Album Id"
  // when the last argument list leaves tags to addTagsAfterWriter.
  std::vector<std::string> laterTagNotes() const;
  // The main file's metadata value for key, "" when absent.
  std::string getMetaData(const std::string& key) const;

  // --- Stream parameters --------------------------------------------------

  // Append one output stream's codec arguments (index: output stream
  // index); the codec choice they follow goes to *used when given. Return
  // false, with errorMessage set, when the target cannot be built (no
  // "codec", unknown target codec, no encoder name, a "copy" flavour
  // without target codec definition).
  bool add_video_parameters(VXVideoInfo& videoInfo, const VXAttributeMap& targetMap,
                            std::vector<std::string>& args, int index,
                            VXCodecChoice* used = nullptr);
  bool add_audio_parameters(VXAudioInfo& audioInfo, const VXAttributeMap& targetMap,
                            std::vector<std::string>& args, int index,
                            VXCodecChoice* used = nullptr);
  bool add_subtitle_parameters(VXSubtitleInfo& subtitleInfo, const VXAttributeMap& targetMap,
                               std::vector<std::string>& args, int index,
                               VXCodecChoice* used = nullptr);
  // token + ":" + index for options that take a stream specifier.
  static std::string indexParameter(const std::string& token, int index);

  // --- Substitution and recalculation -------------------------------------

  // Splits "$name", "$name(text)" or "$name(a,b)"; bounds only when both
  // lower and upper are given.
  static void parse_parameter(const std::string& token, std::string& name, std::string& value,
                              double* lower = nullptr, double* upper = nullptr);
  std::string replace_video_arg(const std::string& token, VXVideoInfo& videoInfo,
                                const VXAttributeMap& targetMap);
  std::string replace_audio_arg(const std::string& token, VXAudioInfo& audioInfo,
                                const VXAttributeMap& targetMap);
  // True when the picture size changes by rule or override.
  bool recalculateSize(VXVideoInfo& videoInfo, const VXAttributeMap& targetMap,
                       int* width = nullptr, int* height = nullptr);
  // True when the frame rate changes by rule or override; *rate is the
  // output rate (the source's exact rate when kept).
  bool recalculateFPS(VXVideoInfo& videoInfo, const VXAttributeMap& targetMap,
                      FrameRate* rate = nullptr);
  // True when the target's channel limit applies.
  bool recalculateChannels(VXAudioInfo& audioInfo, const VXAttributeMap& targetMap,
                           double* channels = nullptr);
  // The channel count a converted stream under `targetMap` is written
  // with: the source's or the host's, within the codec template's bounds.
  int writtenChannels(VXAudioInfo& audioInfo, const VXAttributeMap& targetMap);
  // The host's override `name` as a placeholder takes it, recorded in
  // usedOverrides; null when the host set none.
  VXAttributePtr takeOverride(const std::string& name);

  // --- Destination parameters (conversion parameters) ---------------------

  // Longest side of a box that bounds only the shorter side.
  static constexpr int kUnboundedSide = 1 << 20;
  // True when the destination lists `name` in its "params" property.
  bool destinationTakes(const std::string& name) const;
  // The host's value of a declared parameter the destination takes; null
  // when it has none (an empty text counts as none).
  VXAttributePtr hostParameterValue(const std::string& name) const;
  // The host's value as above, else the parameter's default; may be null.
  VXAttributePtr parameterValue(const std::string& name) const;
  // For a "$NAME" token of a declared parameter: the codec's attribute
  // "NAME-VALUE" when set, else the value itself, into out; true. False
  // (out untouched) for any other token. codec may be null.
  bool replace_parameter_arg(const std::string& token, const VXCodec* codec,
                             std::string& out) const;
  // The host's "max-size" box as its longer and shorter side; false when
  // none is given or it does not read as WIDTHxHEIGHT or HEIGHT.
  bool maxSizeBox(int& longSide, int& shortSide) const;
  // "the limit 1920x1080", "max-size 720", or both joined by "and": the
  // size limits `video` does not fit.
  std::string sizeLimitsExceeded(VXVideoInfo& video, const VXAttributeMap& target) const;

  // --- Rate control (rate plan) -------------------------------------------

  // The file size the encode aims at, as a share of the target size.
  static constexpr double kTargetAim = 0.99;
  // The host's "video-bitrate" in bits per second, 0 when none.
  double askedVideoRate() const;
  // The host's "target-size" in bytes, 0 when none.
  double askedTargetSize() const;
  // "target-size 700M" or "video-bitrate 2M" as the host asked; "" when none.
  std::string askedRateText() const;
  // Sets videoRate, audioRateCap, targetBytes and nonVideoBytes for the
  // current plan and clip. "" when they are set (or nothing is asked),
  // otherwise why the host's rate cannot be met ("target-size 10K cannot
  // be reached: the smallest size of this 30.0 s output is 1.31M").
  std::string planRates();
  // A converted audio track's rate under audioRateCap, never below the
  // floor of its channel count.
  double cappedAudioRate(double rate, int channels) const;
  // The converted video's codec keeps first-pass statistics ("two-pass").
  bool keepsPassStatistics(const VXCodec& codec) const;

  // --- Smart cut ----------------------------------------------------------

  // Why a copied `video` cut at convertStart cannot be cut smartly (its
  // codec cannot be joined, its profile is unknown, no keyframe follows the
  // start inside the clip); "" when it can.
  std::string smartCutProblem(VXVideoInfo& video);
  // The end of the clip in seconds of the source; -1 when it runs to the
  // end of the file.
  double clipEnd() const;
  // The clip cuts a copied video: it starts past the beginning or ends
  // before the end.
  bool cutsVideo() const { return convertStart > 0 || clipEnd() > 0; }
  // The keyframes around the current clip of `video`, read once per clip.
  const VXCutPoints& cutPoints(VXVideoInfo& video);
  // What the plan does to a copied `video` at the cut ("smart cut: ...",
  // or where a keyframe cut really starts).
  std::string cutDescription(VXVideoInfo& video);

  // --- Driver and alternate encoders (conversion driver) ------------------

  // Converts the matched job into outputPath; status of the last tool, 0
  // when refused (errorMessage says why).
  int convert(const std::string& outputPath);
  // ca_convert: pipe [-metadata key value]... [codec tokens] [-cover source]
  // [-faststart] -o output.
  void construct_coreaudio_args(std::vector<std::string>& args, const std::string& pipePath,
                                const std::string& outputPath);
  // The codec part of the ca_convert list.
  void add_coreaudio_parameters(VXAudioInfo& audioInfo, const VXAttributeMap& targetMap,
                                std::vector<std::string>& args);
  // ttaenc: -f duration -e pipe [-metadata key value]... -o output.
  void construct_ttaenc_args(std::vector<std::string>& args, const std::string& pipePath,
                             const std::string& outputPath);
  // ffmpeg's arguments that copy the main file's cover picture, as it is,
  // into coverFile.
  std::vector<std::string> coverExtractionArgs() const;
  // The main file's tags as a helper encoder takes them: -metadata, the
  // key and the value of each tag of tagPlan, or, for an output without a
  // tag family, -tags and the main file (with -tags-from-stream where it
  // keeps them with its audio), then those the host set.
  void add_tag_arguments(std::vector<std::string>& args);
  // RIRivodev: convert [-t secs] -i source [-s WxH -r rate] movie.
  void construct_quicktime_args(std::vector<std::string>& args, const std::string& moviePath);

  // --- Thumbnails ---------------------------------------------------------

  // Runs the thumbnail tool for the main file; true once it has run. False
  // when `control` stopped it, or when no image can be made of the file:
  // then `refusal` says why. The caller judges what the tool wrote.
  bool createThumbnail(const std::string& out, const InspectionControl* control = nullptr,
                       std::string* refusal = nullptr);
  // Thumbnail tool of the main file's container; "" when undeclared.
  std::string getThumbnailer();

  // --- Fields -------------------------------------------------------------

  VXExternalContext* pContext;          // not owned, may be null
  std::vector<VXMediaInfoPtr> sources;  // [0] main file; never empty
  const VXDefinition* pDefinition;      // not owned
  std::string destination;
  bool bMatched = false;
  // Planned streams, parallel lists (one slot per stream).
  std::vector<std::string> streamTypes;  // "video", "audio", "subtitle"
  std::vector<int> streamSources;        // index into sources
  std::vector<int> streamIndexes;        // index among the source's streams of the kind
  std::vector<const VXConversionRulePair*> streamRules;  // into the definition; may be null
  const VXAttributeMap* containerTarget = nullptr;       // into the definition; may be null
  std::vector<std::string> matchedNames;
  // The host's exclusions of the last matching: (kind 0/1/2, file, stream).
  std::set<std::tuple<int, int, int>> excludedStreams;
  double duration = 0.0;              // seconds, of the main file
  std::atomic<double> progress{0.0};  // 0..1 of the running tool
  // ffmpeg's last "fps=", "speed=", "size=" and "bitrate=" figures of the
  // run; 0 until told.
  std::atomic<double> framesPerSecond{0.0};
  std::atomic<double> speed{0.0};
  std::atomic<int64_t> bytesWritten{0};
  std::atomic<double> bitsPerSecond{0.0};
  // Called on the run's thread after a tool reported progress; empty:
  // nobody listens.
  std::function<void()> onProgress;
  std::atomic<bool> bAbort{false};  // stop request, set by the host
  // The host's cancel of the run it started. Unlike bAbort it survives the
  // reset at the start of convert, so a cancel that comes before the tools
  // have started is not lost; the host clears it when it starts a run.
  std::atomic<bool> bHostCancel{false};
  // Raised by cancel() while a stop is requested. abortLock keeps raising
  // and clearing it in step with the flags.
  AbortEvent abortEvent;
  std::mutex abortLock;
  bool bAudioOnly = false;  // host: drop video
  bool bVideoOnly = false;  // host: drop audio
  bool bNoVideo = false;    // effective: no video planned
  bool bNoAudio = false;    // effective: no audio planned
  // The helper encoder ("ca_convert", "ttaenc") every audio stream is
  // decoded for on the piped path; "" on the others.
  std::string pipedEncoder;
  // The working file the driver took the cover out into, for -attach; ""
  // outside a run, where the arguments name the working file alone.
  std::string coverFile;
  // The metadata file the driver wrote the cover comment into, for the
  // arguments; "" outside a run, where they name the working file alone.
  std::string coverCommentFile;
  // Written by construct_ffmpeg_args: the output's tags, for an output with
  // a tag family.
  std::optional<TagPlan> tagPlan;
  // Written by construct_ffmpeg_args: the output streams in output order,
  // then what the plan leaves out.
  std::vector<VXStreamDecision> decisions;
  // Overrides a placeholder of the argument lists built since the last
  // construct_ffmpeg_args took.
  std::set<std::string> usedOverrides;
  std::string errorMessage;  // last error of a run
  std::string toolOutput;    // collected tool text of a run
  // What the tool of the latest run said last, for failOnStatus.
  ToolComplaint complaint;
  // Seconds the output of the last tool run lasts by ffmpeg's own final
  // report ("Lsize=... time="); -1 when that run gave none.
  double reportedLength = -1.0;
  // Frames of the output's first video stream in that report ("frame=");
  // -1 when it gave none.
  long long reportedFrames = -1;
  double convertLimit = 0.0;  // seconds; 0 none
  // The part of the bar the current tool run fills (a smart cut's pieces,
  // then its final run): from runStart, runShare of it; and the frames the
  // run writes when its progress is counted in frames, 0 in time. Set and
  // read on the conversion thread.
  double runStart = 0.0, runShare = 1.0;
  long long runFrames = 0;
  int nThreads = -1;              // -1 not given
  bool bForce = false;            // effective force flag of a run
  bool bForceConversion = false;  // host: convert every stream
  bool bUseFastStart = false;
  // Read by getProgress on the host's thread while a run switches passes.
  std::atomic<bool> bIntermediate{false};
  // The video is encoded in passes: progress is weighted as on the
  // intermediate path.
  std::atomic<bool> bVideoPasses{false};
  std::atomic<int> nPass{0};
  std::atomic<double> firstPassWeight{0.0};

  // Rate control, set by planRates. videoRate: bits per second of the
  // converted video, in place of its template's quality; 0: the quality.
  double videoRate = 0.0;
  // Converted audio is written at most at this rate; 0: the destination's.
  double audioRateCap = 0.0;
  // The host's target size in bytes, 0 none; and what audio and container
  // take of it, as estimated.
  double targetBytes = 0.0;
  double nonVideoBytes = 0.0;
  // What the container adds to the picture alone (a trial output's).
  double pictureOverheadBytes = 0.0;
  // The pass the arguments are built for: 0 a single pass, 1 the first of
  // two (video alone, statistics into passLog or a trial output), 2 the
  // second. statisticsPass: the last build's first pass writes statistics
  // only (its output is ffmpeg's null muxer).
  int nVideoPass = 0;
  std::string passLog;
  bool statisticsPass = false;

  // The smart cut of the last build: its video stream, and the list of
  // joined pieces the final run reads that video from ("" before they exist).
  bool bSmartCut = false;
  int smartCutFile = 0, smartCutIndex = 0;
  std::string smartCutList;
  VXCutPoints cut;

  // The host's track choices.
  double convertStart = 0.0;  // seconds skipped at the start of every input; 0 none
  bool bKeyframeCut = false;  // a copied video's clip starts at the keyframe before the start
  // Audio (subtitle) streams in output order, the first marked default;
  // empty: every stream in source order, marked as in the source.
  std::vector<StreamRef> audioSelection, subtitleSelection;
  bool bAllAudio = false;  // every audio stream also for audio-only output

  // sourceTags(), once read.
  bool bSourceTagsRead = false;
  std::optional<TagList> sourceTagList;
};

// The names of a list property ("a b", "a, b"), empty entries dropped.
std::vector<std::string> parameterList(const std::string& text);
// The overrides placeholders take, by name ("bits", "size" ...), sorted.
const std::vector<std::string>& overrideNames();
// The helper tool of an encoder family ("coreaudio" -> "ca_convert",
// "ttaenc" -> "ttaenc"); "" for ffmpeg and unknown families.
std::string helperEncoderTool(const std::string& family);
// A value as a template argument or a parameter's shown value: whole
// numbers without the "%lf" decimals of a number's text (22, not 22.000000).
std::string argumentText(const VXAttribute& value);

// Texts equal once each is cut at a "(" that is not its first character.
bool codecsMatch(const std::string& a, const std::string& b);
// Same length, and every pattern character is ".", "?" or equal.
bool decoderMatchCodec(const std::string& pattern, const std::string& codec);

}  // namespace vexa
