/*
 * Maps the named pieces of a chunked film to work weights, files and encoder runs, and joins the
 * files at the end. Names and files are derived from the plan alone, so separate runs agree on
 * them without shared state. Each run goes through one wrapper that passes on cancellation and
 * completes the progress. The join needs every chunk's file in the work folder beforehand.
 */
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

// The dot is included. Pieces take the output's extension, from which ffmpeg picks the container.
std::string extensionOf(const FilmPlan& film) {
  return fs::path(film.arguments.output).extension().string();
}

// The chunk `name` names ("chunk 3"); none when it names no chunk of `film`.
std::optional<size_t> chunkOf(const FilmPlan& film, const std::string& name) {
  if (!name.starts_with("chunk ") || name.size() == 6) return std::nullopt;
  std::string digits = name.substr(6);
  // strtoul would accept a sign or leading spaces, so only digits pass, and at most six of them,
  // which cannot overflow.
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6) {
    return std::nullopt;
  }
  size_t k = std::strtoul(digits.c_str(), nullptr, 10);
  if (k >= film.chunks) return std::nullopt;
  return k;
}

// Runs `step` while a watcher turns control.cancel into a stop.
template <typename Step>
std::optional<std::string> cancellable(ChunkedControl& control, Step step) {
  // The watcher uses these by reference, so it must be joined before they go out of scope.
  std::atomic<bool> stop{false}, finished{false};
  std::thread watcher([&] {
    while (!finished) {
      // A cancel reaches the step within about 100 ms. `stop` is not taken back once set.
      if (control.cancel) stop = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::optional<std::string> result = step(&stop);
  finished = true;
  watcher.join();
  // Progress reaches 1 here only on success; a failed or stopped step keeps its last value.
  if (!result) control.progress = 1.0;
  return result;
}

}  // namespace

std::vector<ChunkPiece> chunkPieces(const SplitDecision& decision) {
  std::vector<ChunkPiece> pieces;
  for (size_t k = 0; k < decision.chunks.size(); ++k) {
    pieces.push_back({"chunk " + std::to_string(k), decision.chunks[k].seconds});
  }
  if (hasRest(decision.arguments)) {
    // For a film of 6000 s the rest weighs 0.02 * 6000 = 120, as much as a chunk of 120 s.
    pieces.push_back({"rest", kRestShare * decision.index.durationSeconds()});
  }
  return pieces;
}

std::string chunkPieceFile(const FilmPlan& film, const std::string& workFolder,
                           const std::string& name) {
  if (name == "rest")
    return hasRest(film.arguments) ? workFolder + "/rest" + extensionOf(film) : "";
  std::optional<size_t> k = chunkOf(film, name);
  if (!k) return "";
  // Built from the parsed number rather than the text, so "chunk 3" and "chunk 03" name the same
  // file.
  return workFolder + "/chunk-" + std::to_string(*k) + extensionOf(film);
}

std::optional<std::string> runChunkPiece(const FilmPlan& film, const std::string& name,
                                         const std::string& path, ChunkedControl& control) {
  control.progress = 0.0;
  if (name == "rest") {
    return cancellable(
        control, [&](std::atomic<bool>* stop) { return encodeRest(film.arguments, path, stop); });
  }
  std::optional<size_t> k = chunkOf(film, name);
  // The plan carries the range of one chunk only, so the name must be that chunk's; another valid
  // number is refused too.
  if (!k || !film.chunk || film.chunk->index != *k) {
    return "the film has no piece \"" + name + "\"";
  }
  const ChunkRange& chunk = *film.chunk;
  return cancellable(control, [&](std::atomic<bool>* stop) {
    return encodeChunk(film.arguments, chunk, film.chunks, path, stop, [&](double done) {
      // With 30 s done of a 60 s chunk this is 0.5. The cap absorbs a report past the planned end,
      // and a chunk of no length stays at 0 until it succeeds.
      control.progress = chunk.seconds > 0 ? std::min(done / chunk.seconds, 1.0) : 0.0;
    });
  });
}

std::optional<std::string> joinChunkPieces(const FilmPlan& film, const std::string& workFolder,
                                           const std::string& outputPath, ChunkedControl& control) {
  // The concat list names its files from where it lies: all paths absolute.
  const std::string work = fs::absolute(workFolder).string();
  std::vector<std::string> chunkFiles;
  for (size_t k = 0; k < film.chunks; ++k) {
    chunkFiles.push_back(chunkPieceFile(film, work, "chunk " + std::to_string(k)));
    std::error_code error;
    // With the error code, a path that cannot be examined counts as missing instead of throwing.
    // The message counts chunks from 1, while names and files count from 0.
    if (!fs::is_regular_file(chunkFiles.back(), error)) {
      return "chunk " + std::to_string(k + 1) + " of " + std::to_string(film.chunks) +
             " is missing from " + work + " (was the folder removed, or is it not shared here?)";
    }
  }
  const std::string rest = hasRest(film.arguments) ? chunkPieceFile(film, work, "rest") : "";
  return cancellable(control, [&](std::atomic<bool>* stop) {
    // The list is placed in the work folder beside the chunks it names.
    return joinChunks(film.arguments, film.expected, chunkFiles, rest, work + "/chunks.ffconcat",
                      outputPath, stop);
  });
}

}  // namespace vexa::hosts
