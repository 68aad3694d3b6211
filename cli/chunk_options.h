// --chunks auto|N|off and --chunk-seconds S: whether one film's video is
// cut into chunks that encode at once.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "hosts/chunks/chunk_plan.h"

namespace vexa::cli {

struct ChunkOptions {
  std::string chunks;  // as given; the command's default when not given
  double chunkSeconds = 60.0;
};

// Adds both options; `fallback` is what --chunks means when not given.
void addChunkOptions(CLI::App& command, ChunkOptions& options, const std::string& fallback);

// The setting the options name; none when they name none, after printing
// why and setting the usage status.
std::optional<hosts::ChunkSetting> chunkSetting(const ChunkOptions& options, int& status);

}  // namespace vexa::cli
