// The steps of a chunked conversion, each of which runs on its own: one
// chunk's video, the rest (audio, subtitles, cover, chapters, tags), and
// the join with its read-back. A film converted on this machine runs them
// all at once (chunked_run.h); one converted through the queue runs each as
// a job of its own, on whichever worker takes it (chunk_jobs.h).
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hosts/chunks/assembled_check.h"
#include "hosts/chunks/split_decision.h"

namespace vexa::hosts {

struct ChunkRange;

// Encodes the frames of `chunk` with `arguments` into `path`, and decodes
// the file it wrote (checkDecodes). An encoder
// killed from outside (out of memory, a stray signal) says nothing about
// the chunk: it is run again from the chunk's start, up to three times;
// `onSeconds` gets the seconds of the chunk encoded so far. None on
// success, otherwise why not ("chunk 2 of 8: ..."; "stopped" when *stop
// became true), `chunks` being how many the film has.
std::optional<std::string> encodeChunk(const PlanArguments& arguments, const ChunkRange& chunk,
                                       size_t chunks, const std::string& path,
                                       const std::atomic<bool>* stop,
                                       const std::function<void(double)>& onSeconds = {});

// True when the output has streams besides the split video.
bool hasRest(const PlanArguments& arguments);

// Writes every stream but the video, the tags and chapters into `path`,
// and decodes its audio; none on success, otherwise why not ("stopped" when *stop became true).
std::optional<std::string> encodeRest(const PlanArguments& arguments, const std::string& path,
                                      const std::atomic<bool>* stop);

// Joins `chunkFiles` (in order) and `restFile` ("" when there is none) into
// `outputPath` without encoding again, through a concat list written at
// `listPath`, and reads the joined file back (checkAssembled): `expected`'s
// frames, its length within a frame, audio starting with the video, and a
// video that decodes as its chunks did.
// None when it is whole, otherwise why not.
std::optional<std::string> joinChunks(const PlanArguments& arguments, const ExpectedVideo& expected,
                                      const std::vector<std::string>& chunkFiles,
                                      const std::string& restFile, const std::string& listPath,
                                      const std::string& outputPath, const std::atomic<bool>* stop);

// The seek that lands a chunk's encode on its first frame, in seconds from
// the start of the file (0 for the first chunk).
double chunkSeek(const SplitDecision& decision, size_t chunk);

}  // namespace vexa::hosts
