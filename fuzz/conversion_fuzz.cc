// libFuzzer target: a whole conversion plan from text. The input is
//
//   SOURCE FILE NAME            (its extension picks the container)
//   ffmpeg report of the source
//   %%
//   NAME=VALUE lines            (the host's overrides, as --set gives them)
//   %%
//   tool output                 (progress chunks, split at "\r")
//
// The report is parsed and matched for every destination of the shipped
// definition; every argument builder runs on each match, and the tool
// output is fed to the job as each tool's progress. No input may crash,
// hang or overflow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/map_context.h"
#include "definition/definition.h"
#include "media/media_reader.h"
#include "media/text_helpers.h"
#include "vexa/definition_check.h"
#include "vexa/diagnostics.h"

namespace {

const vexa::VXDefinition* gDefinition = nullptr;

// text split at `separator`, at most `parts` pieces.
std::vector<std::string> split(const std::string& text, const std::string& separator,
                               size_t parts) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (pieces.size() + 1 < parts) {
    size_t at = text.find(separator, start);
    if (at == std::string::npos) break;
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  pieces.push_back(text.substr(start));
  pieces.resize(parts);
  return pieces;
}

// The tools whose output the job reads, as ffmpeg writer (kind 1) too.
std::vector<vexa::VXRunTaskPtr> gTasks;

void feedProgress(vexa::VXConversion& job, const std::string& output) {
  std::vector<std::string> chunks = split(output, "\r", 64);
  for (const vexa::VXRunTaskPtr& task : gTasks) {
    job.resetProgress();
    for (const std::string& chunk : chunks) job.processOutput(task.get(), chunk);
    (void)job.getProgress();
  }
}

void buildEveryArgumentList(vexa::VXConversion& job) {
  std::string output = "/out/converted." + job.getWorkingExtension();
  std::vector<std::string> args;
  (void)job.construct_ffmpeg_args(args, output);
  args.clear();
  job.construct_coreaudio_args(args, "/tmp/pipe.wav", output);
  job.construct_ttaenc_args(args, "/tmp/pipe.wav", output);
  job.construct_quicktime_args(args, "/tmp/movie.mov");
  (void)job.needsConversion();
  (void)job.needsStreamConversion(true, true);
  (void)job.getDecoder();
  (void)job.getEncoder();
  (void)job.getExtension();
  (void)job.dump();
  (void)job.logMatch();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vexa::setDiagnosticSink(vexa::discardingSink());
  vexa::setLogSink(vexa::discardingSink());
  // Deliberately leaked: jobs point into the definition until the end.
  auto* definition = new vexa::VXDefinition();
  if (!definition->parse(vexa::definitionFilePath("").c_str())) std::abort();
  definition->validate();
  gDefinition = definition;
  for (const char* tool : {"ffmpeg", "ca_convert", "ttaenc", "RIRivodev"}) {
    for (int kind : {0, 1}) gTasks.push_back(vexa::VXRunTask::createTask(tool, kind));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> sections = split(input, "\n%%\n", 3);
  std::vector<std::string> head = split(sections[0], "\n", 2);

  vexa::VXMediaInfoPtr media = vexa::VXMediaReader::parseResultFFMPEG(head[1]);
  if (!media) std::abort();
  media->setFullPath("/in/" + head[0]);
  media->setContainerType(vexa::getContainerType(head[0]));

  vexa::VXMapContext context;
  for (const std::string& line : split(sections[1], "\n", 16)) {
    size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    context.setOverride(line.substr(0, equals),
                        std::make_shared<vexa::VXAttributeString>(line.substr(equals + 1)));
  }

  for (const std::string& destination : gDefinition->destinations) {
    vexa::VXConversion job(media, &context, gDefinition);
    if (!job.findConversionMatch(destination)) continue;
    buildEveryArgumentList(job);
    feedProgress(job, sections[2]);
  }
  return 0;
}
