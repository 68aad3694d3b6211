// vexa match FILE --to DEST [--dump | --args | --json] [--chunks auto|N|off]: reads and
// matches, and says whether the video would be cut into chunks.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/chunk_options.h"
#include "cli/command.h"
#include "cli/destination_code.h"
#include "cli/exit_status.h"
#include "cli/facade_session.h"
#include "cli/json_text.h"
#include "cli/plan_text.h"
#include "cli/shell_line.h"
#include "hosts/chunks/split_decision.h"

namespace vexa::cli {
namespace {

struct MatchOptions {
  std::string file, destination;
  bool dump = false, args = false, json = false;
  SharedOptions shared;
  ChunkOptions chunks;
};

using Json = nlohmann::ordered_json;  // keys in the documented order

Json planJson(ConverterInterface& f, const MatchPlan& plan) {
  Json streams = Json::array();
  for (const PlannedStream& s : plan.streams) {
    Json targets = Json::array();
    for (const auto& target : s.targets) {
      Json values = Json::object();
      for (const auto& [name, value] : target) values[name] = definitionValue(value);
      targets.push_back(values);
    }
    streams.push_back({{"kind", s.kind},
                       {"file", s.file},
                       {"index", s.index},
                       {"matched", s.matched},
                       {"targets", targets}});
  }
  Json outputs = Json::array();
  for (const PlannedOutput& o : plan.outputs) {
    outputs.push_back({{"kind", o.kind},
                       {"file", o.file},
                       {"index", o.index},
                       {"output", o.output},
                       {"action", o.action},
                       {"codec", o.codec},
                       {"channels", o.channels},
                       {"reason", o.reason},
                       {"size", o.size},
                       {"fps", o.fps},
                       {"quality", o.quality},
                       {"bit_rate", o.bitRate},
                       {"filters", o.filters}});
  }
  return {{"matched", plan.matched},
          {"destination", plan.destination},
          {"needs_conversion", plan.matched && f.needsConversion()},
          {"needs_audio_conversion", plan.matched && f.needsAudioConversion()},
          {"needs_video_conversion", plan.matched && f.needsVideoConversion()},
          {"extension", plan.extension},
          {"working_extension", plan.workingExtension},
          {"encoder", plan.encoder},
          {"decoder", plan.decoder},
          {"streams", streams},
          {"outputs", outputs},
          {"notes", plan.notes},
          {"ffmpeg_args", plan.ffmpegArguments}};
}

// Where the video is cut, in seconds from its first frame.
Json chunksJson(const hosts::SplitDecision& split) {
  Json chunks = Json::array();
  for (const hosts::Chunk& c : split.chunks) {
    chunks.push_back({{"start", c.start}, {"seconds", c.seconds}, {"frames", c.frames}});
  }
  return {{"split", split.split}, {"note", split.note}, {"chunks", chunks}};
}

void registerMatch(CLI::App& app, const GlobalOptions& globals, int& status) {
  CLI::App* command = app.add_subcommand("match", "match a media file against a destination");
  auto o = std::make_shared<MatchOptions>();
  command->add_option("FILE", o->file, "the media file")->required();
  command->add_option("--to", o->destination, "destination code")->required()->option_text("DEST");
  auto* dump = command->add_flag("--dump", o->dump, "the plan's dump");
  auto* args = command->add_flag("--args", o->args,
                                 "every command the conversion runs, one shell line each");
  auto* json = command->add_flag("--json", o->json, "one JSON object");
  dump->excludes(args)->excludes(json);
  args->excludes(json);
  addSharedOptions(*command, o->shared);
  addChunkOptions(*command, o->chunks, "off");
  command->callback([&globals, &status, o] {
    applyEngineOutput(globals);
    std::optional<hosts::ChunkSetting> chunks = chunkSetting(o->chunks, status);
    if (!chunks) return;
    if (!resolveDestination(o->destination, status)) return;
    if (!checkConversionOptions(o->shared.conversion, o->destination, status)) return;
    Session session;
    if (!openSession(session, o->file, o->shared, status)) return;
    ConverterInterface& f = *session.facade;
    f.startMatch(o->destination);
    Completion matched = session.delegate->wait();
    std::filesystem::path source(o->file);
    std::string folder = source.has_parent_path() ? source.parent_path().string() : ".";
    MatchPlan plan = f.matchPlan(folder, source.stem().string());
    // As a queue would take it: how many workers will come is not known.
    hosts::SplitDecision split = hosts::decideSplit(*chunks, plan, 0);
    if (o->json) {
      Json out = planJson(f, plan);
      if (chunks->mode != hosts::ChunkSetting::Mode::Off) out["chunks"] = chunksJson(split);
      std::printf("%s\n", jsonText(versioned(out)).c_str());
    } else if (!matched.error) {
      if (o->dump) {
        std::fputs(plan.dump.c_str(), stdout);
      } else if (o->args) {
        for (const PlannedCommand& c : plan.commands) std::printf("%s\n", shellLine(c).c_str());
      } else {
        if (plan.matched) {
          std::string output = std::filesystem::path(plan.outputPath).lexically_normal().string();
          std::fputs(planText(plan, output).c_str(), stdout);
          if (plan.ffmpegArguments.empty())
            std::printf("cannot convert: %s\n", f.errorString().c_str());
        } else {
          std::fputs(plan.log.c_str(), stdout);
        }
        if (!split.note.empty()) std::printf("chunks: %s\n", split.note.c_str());
      }
    }
    std::fflush(stdout);
    status = ExitSuccess;
    if (matched.error) {
      printError(o->file + ": " + reasonOf(*matched.error));
      status = matched.error->code == kErrorMatchTargetSize ? ExitUsage : ExitNoMatch;
    } else if (o->args && plan.ffmpegArguments.empty()) {
      printError(o->file + ": " + f.errorString());
      status = ExitFailure;
    }
  });
}

CommandRegistration registration(40, &registerMatch);

}  // namespace
}  // namespace vexa::cli
