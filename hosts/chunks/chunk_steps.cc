#include "hosts/chunks/chunk_steps.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "hosts/chunks/assembled_check.h"
#include "hosts/chunks/film_plan.h"
#include "hosts/chunks/tool_run.h"

namespace vexa::hosts {
namespace {

// Encodes of one chunk whose encoder was killed, before the chunk fails.
constexpr int kChunkAttempts = 3;

// Seconds of output an "out_time_us=N" progress line reports; none for other lines.
std::optional<double> progressSeconds(const std::string& line) {
  if (!line.starts_with("out_time_us=")) return std::nullopt;
  long long us = std::atoll(line.c_str() + 12);
  return us > 0 ? static_cast<double>(us) / 1e6 : 0.0;
}

// True when a stream besides the video is audio ("-map 0:a:1").
bool hasAudio(const PlanArguments& arguments) {
  for (int s = 0; s < static_cast<int>(arguments.streams.size()); ++s) {
    const std::vector<std::string>& group = arguments.streams[s];
    if (s != arguments.video && group.size() > 1 && group[1].find(":a") != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

double chunkSeek(const SplitDecision& decision, size_t chunk) {
  if (chunk == 0) return 0.0;
  const VideoIndex& index = decision.index;
  double at = index.seconds(index.pts[decision.chunks[chunk].firstFrame]) - index.fileStart;
  // Rounded down to the microseconds the seek is counted in, so that the
  // keyframe itself is not dropped as being before it. Any earlier point
  // would shift the chunk's clock off the frame grid, and the encoder's
  // constant frame rate would then double a frame.
  return std::max(0.0, std::floor(at * 1e6) / 1e6);
}

std::optional<std::string> encodeChunk(const PlanArguments& arguments, const ChunkRange& chunk,
                                       size_t chunks, const std::string& path,
                                       const std::atomic<bool>* stop,
                                       const std::function<void(double)>& onSeconds) {
  for (int attempt = 1;; ++attempt) {
    ToolRun encode;
    encode.argv = chunkArguments(arguments, chunk.seek, chunk.frames, path);
    encode.onLine = [&](const std::string& line) {
      if (std::optional<double> s = progressSeconds(line); s && onSeconds) onSeconds(*s);
    };
    encode.cancel = stop;
    encode.keepOutput = false;
    encode.passedDescriptors = inputDescriptors(arguments);
    ToolResult run = runTool(encode);
    if (run.stopped) return "stopped";
    if (run.status == 0) {
      std::optional<std::string> bad = checkDecodes(path, "0:v", stop);
      if (!bad || *bad == "stopped") return bad;
      return "chunk " + std::to_string(chunk.index + 1) + " of " + std::to_string(chunks) + ": " +
             *bad;
    }
    if (run.status > 128 && attempt < kChunkAttempts) {
      if (onSeconds) onSeconds(0.0);
      continue;
    }
    return "chunk " + std::to_string(chunk.index + 1) + " of " + std::to_string(chunks) + ": " +
           toolFailure("ffmpeg", run);
  }
}

bool hasRest(const PlanArguments& arguments) { return !restArguments(arguments, "rest").empty(); }

std::optional<std::string> encodeRest(const PlanArguments& arguments, const std::string& path,
                                      const std::atomic<bool>* stop) {
  std::vector<std::string> rest = restArguments(arguments, path);
  if (rest.empty()) return std::nullopt;
  ToolRun encode;
  encode.argv = std::move(rest);
  encode.cancel = stop;
  encode.keepOutput = false;
  encode.passedDescriptors = inputDescriptors(arguments);
  ToolResult run = runTool(encode);
  if (run.stopped) return "stopped";
  if (run.status != 0) return "the audio and subtitles: " + toolFailure("ffmpeg", run);
  if (!hasAudio(arguments)) return std::nullopt;
  return checkDecodes(path, "0:a", stop);
}

std::optional<std::string> joinChunks(const PlanArguments& arguments, const ExpectedVideo& expected,
                                      const std::vector<std::string>& chunkFiles,
                                      const std::string& restFile, const std::string& listPath,
                                      const std::string& outputPath,
                                      const std::atomic<bool>* stop) {
  {
    std::ofstream list(listPath);
    list << concatList(chunkFiles);
    if (!list.flush()) return "cannot write " + listPath;
  }
  ToolResult join =
      runTool(assemblyArguments(arguments, listPath, restFile, outputPath), {}, stop, false);
  if (join.stopped) return "stopped";
  if (join.status != 0) return "joining the chunks: " + toolFailure("ffmpeg", join);
  if (stop && *stop) return "stopped";
  return checkAssembled(outputPath, expected, chunkFiles);
}

}  // namespace vexa::hosts
