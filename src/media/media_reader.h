// Turns a path into a media description: a built-in description for
// subtitle sidecars, or the report of mediainfo or ffmpeg, chosen by the
// definition's container readers. Never fails; never returns null.
#pragma once

#include <string>

#include "definition/definition.h"
#include "media/info.h"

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
  // Why the last readMediaInfo could not look into the file: the path names
  // no readable regular file ("No such file or directory", "Is a
  // directory"), or its inspection tool could not run ("mediainfo not found
  // in ..."); "" when the tool ran.
  std::string problem;
  // Seconds a mediainfo run may take before it is stopped and the file
  // described as unreadable; 0: no limit.
  double toolTimeLimit = 0;

 private:
  // mediainfo's report of `path`; `shallow` reads the header and index alone.
  VXMediaInfoPtr readWithMediainfo(const std::string& path, bool shallow);
};

}  // namespace vexa
