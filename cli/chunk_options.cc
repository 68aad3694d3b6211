/*
 * Binds the chunk options to a ChunkOptions and, once the command line is parsed, turns their text
 * into a setting or a usage error.
 */
#include "cli/chunk_options.h"

#include "cli/command.h"
#include "cli/exit_status.h"

namespace vexa::cli {

void addChunkOptions(CLI::App& command, ChunkOptions& options, const std::string& fallback) {
  // Stored before parsing, so an absent --chunks leaves the fallback for chunkSetting to read like
  // typed text.
  options.chunks = fallback;
  command
      .add_option("--chunks", options.chunks,
                  "cut the video into chunks encoded at once: auto (when it gains), N chunks, or "
                  "off (default: " +
                      fallback + ")")
      ->option_text("auto|N|off");
  command
      .add_option("--chunk-seconds", options.chunkSeconds,
                  "the length --chunks auto aims at for each chunk (default: 60)")
      ->option_text("S");
}

std::optional<hosts::ChunkSetting> chunkSetting(const ChunkOptions& options, int& status) {
  std::string why;
  std::optional<hosts::ChunkSetting> setting =
      hosts::parseChunkSetting(options.chunks, options.chunkSeconds, &why);
  // `status` is written only on this path; otherwise the caller's value stays.
  if (!setting) {
    printError(why);
    status = ExitUsage;
  }
  return setting;
}

}  // namespace vexa::cli
