#include "hosts/chunks/chunk_jobs.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "hosts/chunks/chunk_steps.h"

namespace vexa::hosts {
namespace {

namespace fs = std::filesystem;

// The rest's share of a film's work: audio encodes far faster than video.
constexpr double kRestShare = 0.02;

std::string extensionOf(const SplitDecision& decision) {
  return fs::path(decision.arguments.output).extension().string();
}

// The chunk `name` names ("chunk 3"); none when it names no chunk of `decision`.
std::optional<size_t> chunkOf(const SplitDecision& decision, const std::string& name) {
  if (!name.starts_with("chunk ") || name.size() == 6) return std::nullopt;
  std::string digits = name.substr(6);
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6) {
    return std::nullopt;
  }
  size_t k = std::strtoul(digits.c_str(), nullptr, 10);
  if (k >= decision.chunks.size()) return std::nullopt;
  return k;
}

// Runs `step` while a watcher turns control.cancel into a stop.
template <typename Step>
std::optional<std::string> cancellable(ChunkedControl& control, Step step) {
  std::atomic<bool> stop{false}, finished{false};
  std::thread watcher([&] {
    while (!finished) {
      if (control.cancel) stop = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::optional<std::string> result = step(&stop);
  finished = true;
  watcher.join();
  if (!result) control.progress = 1.0;
  return result;
}

}  // namespace

std::vector<ChunkPiece> chunkPieces(const SplitDecision& decision) {
  std::vector<ChunkPiece> pieces;
  for (size_t k = 0; k < decision.chunks.size(); ++k) {
    pieces.push_back({"chunk " + std::to_string(k), decision.chunks[k].seconds});
  }
  if (hasRest(decision)) {
    pieces.push_back({"rest", kRestShare * decision.index.durationSeconds()});
  }
  return pieces;
}

std::string chunkPieceFile(const SplitDecision& decision, const std::string& workFolder,
                           const std::string& name) {
  if (name == "rest") return hasRest(decision) ? workFolder + "/rest" + extensionOf(decision) : "";
  std::optional<size_t> k = chunkOf(decision, name);
  if (!k) return "";
  return workFolder + "/chunk-" + std::to_string(*k) + extensionOf(decision);
}

std::optional<std::string> runChunkPiece(const SplitDecision& decision, const std::string& name,
                                         const std::string& path, ChunkedControl& control) {
  control.progress = 0.0;
  if (name == "rest") {
    return cancellable(control,
                       [&](std::atomic<bool>* stop) { return encodeRest(decision, path, stop); });
  }
  std::optional<size_t> k = chunkOf(decision, name);
  if (!k) return "the film has no piece \"" + name + "\"";
  const double seconds = decision.chunks[*k].seconds;
  return cancellable(control, [&](std::atomic<bool>* stop) {
    return encodeChunk(decision, *k, path, stop, [&](double done) {
      control.progress = seconds > 0 ? std::min(done / seconds, 1.0) : 0.0;
    });
  });
}

std::optional<std::string> joinChunkPieces(const SplitDecision& decision,
                                           const std::string& workFolder,
                                           const std::string& outputPath, ChunkedControl& control) {
  // The concat list names its files from where it lies: all paths absolute.
  const std::string work = fs::absolute(workFolder).string();
  std::vector<std::string> chunkFiles;
  for (size_t k = 0; k < decision.chunks.size(); ++k) {
    chunkFiles.push_back(chunkPieceFile(decision, work, "chunk " + std::to_string(k)));
    std::error_code error;
    if (!fs::is_regular_file(chunkFiles.back(), error)) {
      return "chunk " + std::to_string(k + 1) + " of " + std::to_string(decision.chunks.size()) +
             " is missing from " + work + " (was the folder removed, or is it not shared here?)";
    }
  }
  const std::string rest = hasRest(decision) ? chunkPieceFile(decision, work, "rest") : "";
  return cancellable(control, [&](std::atomic<bool>* stop) {
    return joinChunks(decision, chunkFiles, rest, work + "/chunks.ffconcat", outputPath, stop);
  });
}

}  // namespace vexa::hosts
