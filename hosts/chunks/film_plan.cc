/*
 * Gathers what one piece of a split film needs into a FilmPlan, and carries that plan through JSON
 * text and back. Building a plan copies the arguments and the whole film's totals from the
 * decision, and adds a range of frames only for a piece that is a chunk. The writer and the reader
 * must agree on key names and on the format number, so a field added to one belongs in the other
 * too. The reader checks the indexes in the text before it returns a plan.
 */
#include "hosts/chunks/film_plan.h"

#include <nlohmann/json.hpp>

#include "hosts/chunks/chunk_steps.h"

namespace vexa::hosts {
namespace {

using Json = nlohmann::json;

// Raised with the text's format: a plan of another format is not read.
constexpr int kFormat = 1;

// A missing key and a value of the wrong type both give false, and value then keeps what it held.
// The catch keeps a damaged record from throwing out of the parser.
template <typename T>
bool read(const Json& object, const char* name, T& value) {
  auto found = object.find(name);
  if (found == object.end()) return false;
  try {
    value = found->get<T>();
    return true;
  } catch (const Json::exception&) {
    return false;
  }
}

}  // namespace

// k must be below the number of chunks; it is not checked here.
ChunkRange chunkRange(const SplitDecision& decision, size_t k) {
  return {k, decision.chunks[k].frames, chunkSeek(decision, k), decision.chunks[k].seconds};
}

FilmPlan filmPlan(const SplitDecision& decision, const std::string& outputName,
                  const std::string& piece) {
  FilmPlan plan;
  plan.arguments = decision.arguments;
  plan.outputName = outputName;
  // These describe the whole film, not the piece, so they are the same in every piece's plan.
  plan.expected = {decision.index.pts.size(), decision.index.durationSeconds(),
                   decision.index.frameSeconds()};
  plan.chunks = decision.chunks.size();
  for (size_t k = 0; k < decision.chunks.size(); ++k) {
    // The spelling must match pieceNames. The whole name is compared, so "chunk 1" does not pick
    // chunk 10, and "rest" or an empty piece leaves the range unset.
    if (piece == "chunk " + std::to_string(k)) plan.chunk = chunkRange(decision, k);
  }
  return plan;
}

// Three chunks and an audio stream give "chunk 0", "chunk 1", "chunk 2" and "rest".
std::vector<std::string> pieceNames(const FilmPlan& plan) {
  std::vector<std::string> names;
  for (size_t k = 0; k < plan.chunks; ++k) names.push_back("chunk " + std::to_string(k));
  if (hasRest(plan.arguments)) names.push_back("rest");
  return names;
}

std::string filmPlanText(const FilmPlan& plan) {
  const PlanArguments& a = plan.arguments;
  Json text = {{"format", kFormat},
               {"inputs", a.inputs},
               {"globals", a.globals},
               {"streams", a.streams},
               {"output", a.output},
               {"video", a.video},
               {"outputName", plan.outputName},
               {"frames", plan.expected.frames},
               {"seconds", plan.expected.seconds},
               {"frameSeconds", plan.expected.frameSeconds},
               {"chunks", plan.chunks}};
  // The key is left out when there is no range, and parseFilmPlan reads its absence as none.
  if (plan.chunk) {
    text["chunk"] = {{"index", plan.chunk->index},
                     {"frames", plan.chunk->frames},
                     {"seek", plan.chunk->seek},
                     {"seconds", plan.chunk->seconds}};
  }
  return text.dump();
}

std::optional<FilmPlan> parseFilmPlan(const std::string& text, std::string* why) {
  auto refuse = [&](const std::string& reason) -> std::optional<FilmPlan> {
    if (why) *why = reason;
    return std::nullopt;
  };
  // With exceptions turned off, broken text gives a discarded value, which is no object and is
  // refused below.
  Json json = Json::parse(text, nullptr, false);
  int format = 0;
  if (!json.is_object() || !read(json, "format", format)) return refuse("it is not a plan");
  // Checked before the other fields, so that a plan in another format gets this reason and not a
  // complaint about a missing part.
  if (format != kFormat) return refuse("it was written by another version of this program");
  FilmPlan plan;
  PlanArguments& a = plan.arguments;
  if (!read(json, "inputs", a.inputs) || !read(json, "globals", a.globals) ||
      !read(json, "streams", a.streams) || !read(json, "output", a.output) ||
      !read(json, "video", a.video) || !read(json, "outputName", plan.outputName) ||
      !read(json, "frames", plan.expected.frames) ||
      !read(json, "seconds", plan.expected.seconds) ||
      !read(json, "frameSeconds", plan.expected.frameSeconds) ||
      !read(json, "chunks", plan.chunks)) {
    return refuse("a part of it is missing or not of its kind");
  }
  // What the steps index by must be there: the video's group and its input.
  if (a.video < 0 || a.video >= static_cast<int>(a.streams.size()) ||
      a.streams[a.video].size() < 2 || a.inputs.empty() || plan.chunks == 0) {
    return refuse("its video stream is not among its streams");
  }
  // The word after the group's first starts with the input's number: for "1:v:0" atoi stops at the
  // colon and gives 1. The size check above must come first.
  const int input = std::atoi(a.streams[a.video][1].c_str());
  if (input < 0 || input >= static_cast<int>(a.inputs.size()) || a.inputs[input].empty()) {
    return refuse("its video stream's input is not among its inputs");
  }
  // A plan without a chunk is valid, but one that is present must be complete. With 8 chunks,
  // indexes 0 to 7 pass.
  if (auto chunk = json.find("chunk"); chunk != json.end()) {
    ChunkRange range;
    if (!chunk->is_object() || !read(*chunk, "index", range.index) ||
        !read(*chunk, "frames", range.frames) || !read(*chunk, "seek", range.seek) ||
        !read(*chunk, "seconds", range.seconds) || range.index >= plan.chunks ||
        range.frames == 0 || range.seek < 0) {
      return refuse("its chunk is not one of the film's");
    }
    plan.chunk = range;
  }
  return plan;
}

}  // namespace vexa::hosts
