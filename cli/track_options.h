// The options `match` and `convert` share that choose and label the tracks
// of the output: languages to keep (--audio-lang, --subtitle-lang), every
// audio track for audio files (--all-audio), sidecar subtitles
// (--no-sidecars), stream languages and titles.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

#include "vexa/converter_interface.h"

namespace vexa::cli {

struct TrackOptions {
  std::vector<std::string> audioLanguages, subtitleLanguages;  // wanted, in order
  bool allAudio = false;
  bool noSidecars = false;
  // F:S=TEXT each.
  std::vector<std::string> audioLanguageEdits, audioTitleEdits;
  std::vector<std::string> subtitleLanguageEdits, subtitleTitleEdits;
};

void addTrackOptions(CLI::App& command, TrackOptions& options);

// What the facade takes before a read: --all-audio.
void applyTrackSwitches(ConverterInterface& facade, const TrackOptions& options);

// After the read (and the extra files): the stream edits, then the choice by
// language. On a failure hands "REASON" to `report`, sets `status` and
// answers false.
bool applyTrackChoices(ConverterInterface& facade, const TrackOptions& options,
                       const std::function<void(const std::string&)>& report, int& status);

}  // namespace vexa::cli
