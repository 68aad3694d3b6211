// A film converted in chunks through the job queue: the pieces its job is
// split into (one per chunk, and one for the rest), the files they write in
// the job's work folder (hosts/queue/work_folder.h), and the join once
// every piece is done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/chunks/chunked_run.h"
#include "hosts/chunks/film_plan.h"
#include "hosts/chunks/split_decision.h"

namespace vexa::hosts {

struct ChunkPiece {
  std::string name;     // "chunk 0" ... "chunk N-1", "rest"
  double weight = 0.0;  // its share of the work: the chunk's seconds of video
};

// The pieces `decision` (REQUIRES: split) is converted in.
std::vector<ChunkPiece> chunkPieces(const SplitDecision& decision);

// Where piece `name` of `film` writes in `workFolder`; "" when `name` is
// none of its pieces.
std::string chunkPieceFile(const FilmPlan& film, const std::string& workFolder,
                           const std::string& name);

// Converts piece `name` of `film` (for a chunk, film.chunk is its range)
// into `path` (any name ending in the output's extension); none on
// success, otherwise why not ("stopped" when control.cancel was set).
// control.progress goes from 0 to 1.
std::optional<std::string> runChunkPiece(const FilmPlan& film, const std::string& name,
                                         const std::string& path, ChunkedControl& control);

// Joins the pieces' files in `workFolder` into `outputPath` and reads the
// result back (joinChunks); none when it is whole.
std::optional<std::string> joinChunkPieces(const FilmPlan& film, const std::string& workFolder,
                                           const std::string& outputPath, ChunkedControl& control);

}  // namespace vexa::hosts
