// The argument lists of a chunked conversion, made from the unsplit
// conversion's own ffmpeg list so that every chunk is encoded as the whole
// film would be: a chunk's video, the rest (audio, subtitles, cover,
// chapters, tags) once, and the assembly that joins them without encoding
// again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexa/held_source.h"

namespace vexa::hosts {

// An unsplit ffmpeg list taken apart: the inputs, the output-wide options,
// one group per output stream ("-map SPEC" and its options), the output.
struct PlanArguments {
  std::vector<std::vector<std::string>> inputs;  // each: its options, "-i", path
  std::vector<std::string> globals;
  std::vector<std::vector<std::string>> streams;
  std::string output;
  int video = -1;  // the output index of the video stream to split
  // The source file the tools read wherever an input names its path: its
  // descriptor, never the path (heldBy). Not part of a plan's text.
  HeldSourcePtr held;
};

// `plan` reading `held` wherever an input names held->path(); false, with
// `plan` untouched, when none does.
bool heldBy(PlanArguments& plan, HeldSourcePtr held);

// What a tool is given to read `path`, an input of `plan`: the held
// file's link when `path` names it, else `path`.
std::string toolInput(const PlanArguments& plan, const std::string& path);

// The descriptors the tools reading `plan`'s inputs must be given.
std::vector<int> inputDescriptors(const PlanArguments& plan);

// The list taken apart, `videoOutput` being the output index of the
// converted video stream; none with *why set when the list cannot be split
// (a clip, a frame rate change, two passes, ...).
std::optional<PlanArguments> splitPlanArguments(const std::vector<std::string>& ffmpegArguments,
                                                int videoOutput, std::string* why);

// The ffmpeg list that encodes `frames` frames of the video from the frame
// at `seekSeconds` (from the start of the file) into `chunkPath`.
std::vector<std::string> chunkArguments(const PlanArguments& plan, double seekSeconds,
                                        size_t frames, const std::string& chunkPath);

// The ffmpeg list that writes every other stream, the tags and chapters
// into `restPath`; empty when the output has no other stream.
std::vector<std::string> restArguments(const PlanArguments& plan, const std::string& restPath);

// The ffmpeg list that joins the chunks named in the concat list at
// `listPath` and the rest at `restPath` ("" when there is none) into
// `outputPath`, copying every stream.
std::vector<std::string> assemblyArguments(const PlanArguments& plan, const std::string& listPath,
                                           const std::string& restPath,
                                           const std::string& outputPath);

// The concat demuxer's list naming `files` in order.
std::string concatList(const std::vector<std::string>& files);

}  // namespace vexa::hosts
