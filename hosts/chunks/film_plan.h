// What one piece of a film split through the queue, or the film's join,
// needs of the film's plan: the unsplit conversion's arguments, the piece's
// range of frames and what the joined file must hold. The worker that
// splits the film writes it into every piece's record, so that no piece
// reads and matches the source, or reads its keyframes, again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "hosts/chunks/assembled_check.h"
#include "hosts/chunks/chunk_arguments.h"
#include "hosts/chunks/split_decision.h"

namespace vexa::hosts {

// The frames one chunk encodes.
struct ChunkRange {
  size_t index = 0;   // the chunk's number, from 0
  size_t frames = 0;  // how many
  double seek = 0.0;  // where its encode seeks to: seconds from the start of the file
  double seconds = 0.0;
};

struct FilmPlan {
  PlanArguments arguments;
  std::string outputName;  // the film's file name ("film.mp4"); its work folder is named after it
  ExpectedVideo expected;  // what the joined file holds
  size_t chunks = 0;       // how many chunk pieces the film has
  std::optional<ChunkRange> chunk;  // a chunk piece's own frames; none for the rest and the join
};

// The film's plan as `decision` (REQUIRES: split) cut it, the output being
// named `outputName`; with the range of chunk K when `piece` is "chunk K".
FilmPlan filmPlan(const SplitDecision& decision, const std::string& outputName,
                  const std::string& piece = "");

// The frames of chunk `k` of `decision`.
ChunkRange chunkRange(const SplitDecision& decision, size_t k);

// The names of the film's pieces, in order: "chunk 0" ... and "rest" when
// the output has streams besides the video.
std::vector<std::string> pieceNames(const FilmPlan& plan);

// `plan` as text, and back: none with *why set when `text` holds no plan
// this program can run (a record damaged, or written by another version).
std::string filmPlanText(const FilmPlan& plan);
std::optional<FilmPlan> parseFilmPlan(const std::string& text, std::string* why);

// `plan` with every input's path passed through `map` (a path map's
// direction, for records that other machines read).
template <typename Map>
FilmPlan withInputsMapped(FilmPlan plan, const Map& map) {
  for (std::vector<std::string>& input : plan.arguments.inputs) {
    if (input.size() >= 2 && input[input.size() - 2] == "-i") input.back() = map(input.back());
  }
  return plan;
}

}  // namespace vexa::hosts
