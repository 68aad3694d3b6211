// What the vexa commands share on top of the facade: a delegate that lets a
// command wait for a facade's completion calls, the options shared by
// `match` and `convert`, and reading a file with those options applied.
#pragma once

#include <CLI/CLI.hpp>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/clip_range.h"
#include "cli/command.h"
#include "cli/conversion_options.h"
#include "cli/track_options.h"
#include "vexa/converter_interface.h"

namespace vexa::cli {

class SidecarIndex;

// One completion call as the command saw it.
struct Completion {
  std::string which;  // "read", "match", "conversion", "thumbnail", "extra"
  std::optional<ConverterError> error;
};

// Thread-safety: the facade calls it from its threads; wait() from any.
class WaitingDelegate : public ConverterDelegate {
 public:
  void finishedReadWithError(ConverterInterface&, const ConverterError* e) override;
  void finishedMatchWithError(ConverterInterface&, const ConverterError* e) override;
  void finishedConversionWithError(ConverterInterface&, const ConverterError* e) override;
  void finishedThumbnailWithError(ConverterInterface&, const ConverterError* e) override;
  void finishedReadExtraFile(ConverterInterface&, int, const ConverterError* e) override;
  void progressed(ConverterInterface&, const ConversionProgress& progress) override;

  // Blocks until the next completion call and returns it.
  Completion wait();
  // True once a call is waiting to be taken (does not block).
  bool ready();
  // The figures of the latest progress call; zeros before the first.
  ConversionProgress lastProgress();
  // Called with each progress call from then on, on the engine's thread.
  void onProgress(std::function<void(const ConversionProgress&)> listener);

 private:
  void push(const char* which, const ConverterError* e);
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Completion> pending;                                           // GUARDED_BY(mutex)
  ConversionProgress latest;                                                 // GUARDED_BY(mutex)
  std::shared_ptr<std::function<void(const ConversionProgress&)>> listener;  // GUARDED_BY(mutex)
};

// The options `match` and `convert` share, as given on the command line.
struct SharedOptions {
  std::vector<std::string> extraFiles;
  bool audioOnly = false;
  bool videoOnly = false;
  std::vector<std::string> skipVideo, skipAudio, skipSubtitle;
  std::vector<std::string> overrides;  // NAME=VALUE
  bool force = false;
  bool fastStart = false;    // --faststart
  bool noFastStart = false;  // --no-faststart; neither: the destination decides
  int threads = -1;
  ClipRange clip;
  std::vector<std::string> meta;  // KEY=VALUE
  ConversionOptions conversion;   // the destination's parameters
  TrackOptions tracks;            // languages, sidecars, stream edits, start
};

void addSharedOptions(CLI::App& command, SharedOptions& options);

// A stream code from "FILE:STREAM"; none when the text is not of that form.
std::optional<int> parseStreamCode(const std::string& text);

// The reason text of an error record ("Error" when it carries none).
std::string reasonOf(const ConverterError& error);

// A facade with the shared options applied, `path` read and the extra
// files added, with the sidecars `sidecars` knows (the source's folder read
// when null). On failure prints "vexa: FILE: REASON" and sets `status`.
struct Session {
  std::shared_ptr<WaitingDelegate> delegate = std::make_shared<WaitingDelegate>();
  std::shared_ptr<ConverterInterface> facade = ConverterInterface::create(delegate);
  // Where openSession's failure message goes ("FILE: REASON").
  std::function<void(const std::string&)> report = printError;
  // How the read holds the source (ConverterInterface::holdSource): by
  // default whatever file the path names at the read, which every tool of
  // the session then reads.
  std::optional<SourceIdentity> hold = SourceIdentity{};
  // Set when the read failed because the file was not the one `hold` names.
  bool replaced = false;
  // The ConverterErrorCode of a failed read of the file or an added one.
  int readError = 0;
};
bool openSession(Session& session, const std::string& path, const SharedOptions& options,
                 int& status, SidecarIndex* sidecars = nullptr);

}  // namespace vexa::cli
