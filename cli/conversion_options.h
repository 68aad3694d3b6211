// The options `match` and `convert` share that shape what a destination
// writes: its parameters, from the definition (--quality, --speed,
// --max-size, --audio-bitrate, --video-bitrate, --target-size,
// --copy-when-fit as shortcuts, --param
// NAME=VALUE for any).
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexa/converter_interface.h"

namespace vexa::cli {

struct ConversionOptions {
  std::string quality, speed, maxSize, audioBitrate, videoBitrate, targetSize;  // "" when not given
  bool copyWhenFit = false;
  std::vector<std::string> params;  // NAME=VALUE
  // The user's settings file's quality: applied where the destination takes
  // it and --quality is not given, never re-encoding a copied stream.
  std::string standingQuality;
};

void addConversionOptions(CLI::App& command, ConversionOptions& options);

// The parameters given, as (name, value), shortcuts first.
std::vector<std::pair<std::string, std::string>> givenParameters(const ConversionOptions& options);

// True when `destination` takes every parameter given with its value;
// otherwise prints why (naming what is accepted), sets the usage status
// and answers false. A destination the definition does not know is left
// to the match to report.
bool checkConversionOptions(const ConversionOptions& options, const std::string& destination,
                            int& status);
// The same check's reason, printed by nobody (a worker's check of a job).
std::optional<std::string> conversionOptionsError(const ConversionOptions& options,
                                                  const std::string& destination);

// Hands the parameters to the facade. REQUIRES: checkConversionOptions passed.
void applyConversionOptions(ConverterInterface& facade, const ConversionOptions& options);

}  // namespace vexa::cli
