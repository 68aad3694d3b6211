// Turns a path into a media description: a built-in description for
// subtitle sidecars, or the report of mediainfo or ffmpeg, chosen by the
// definition's container readers. Never fails; never returns null.
#pragma once

#include <string>

#include "definition/definition.h"
#include "media/info.h"
#include "media/read_control.h"
#include "vexa/held_source.h"

namespace vexa {

class VXMediaReader {
 public:
  explicit VXMediaReader(const VXDefinition* definition) : definition(definition) {}

  VXMediaInfoPtr readMediaInfo(const std::string& path);
  bool useSRT(const std::string& path) const;
  VXMediaInfoPtr readSRT(const std::string& path) const;
  bool useFFMPEG(const std::string& path) const;

  // mediainfo's full report ("-f --Legacy").
  static VXMediaInfoPtr parseResult(const std::string& text);
  // ffmpeg's "-i" report.
  static VXMediaInfoPtr parseResultFFMPEG(const std::string& text);
  static bool checkDRMInFFMPEGVideoCodec(const std::string& text);
  static bool checkDRMInFFMPEGAudioCodec(const std::string& text);
  static std::string formatFFMPEGVideoCodec(const std::string& text);
  static std::string formatFFMPEGAudioCodec(const std::string& text);
  static std::string formatFFMPEGSubtitleCodec(const std::string& text);

  const VXDefinition* definition;
  // The file readMediaInfo reads, held open, for a path that names it
  // (held->path()); the description keeps it. Null: the tools open the path.
  HeldSourcePtr held;
  // Why the last readMediaInfo could not look into the file: the path names
  // no readable regular file ("No such file or directory", "Is a
  // directory"), or its inspection tool could not run ("mediainfo not found
  // in ..."); "" when the tool ran.
  std::string problem;
  // Seconds an inspection tool may take before it is stopped and the file
  // described as unreadable; 0: no limit.
  double toolTimeLimit = 0;
  // What may stop the inspection tool early; null: nothing. Set by the caller.
  const InspectionControl* control = nullptr;
  // How the last inspection tool ended: a cancelled or timed-out read also
  // says so in `problem`.
  enum class End { kFinished, kCancelled, kTimedOut };
  End end = End::kFinished;

 private:
  // mediainfo's report of `path`; `shallow` reads the header and index alone.
  VXMediaInfoPtr readWithMediainfo(const std::string& path, bool shallow);
  // The tool's report ("" when it was stopped), with `problem` and `end`
  // set from its run.
  std::string inspect(const std::string& tool, const std::vector<std::string>& args);
};

}  // namespace vexa
