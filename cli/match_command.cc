// vexa match FILE|DIR... --to DEST [--dump | --args | --json] [--chunks auto|N|off]: reads
// and matches each file, folders walked as convert walks them, and says whether the video
// would be cut into chunks.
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
#include "cli/user_settings.h"
#include "hosts/batch/batch_inputs.h"
#include "hosts/chunks/split_decision.h"

namespace vexa::cli {
namespace {

// At most one of dump, args and json is set, by the excludes() calls in registerMatch; with none,
// the readable plan is printed. `folder` has no option of its own and stays empty until the
// callback has loaded the user's settings.
struct MatchOptions {
  std::vector<std::string> files;
  std::string destination;
  std::string folder;  // the settings file's output folder; "" for the source's
  bool dump = false, args = false, json = false;
  SharedOptions shared;
  ChunkOptions chunks;
};

using Json = nlohmann::ordered_json;  // keys in the documented order

Json planJson(ConverterInterface& f, const MatchPlan& plan) {
  Json streams = Json::array();
  for (const PlannedStream& s : plan.streams) {
    // Made before the loop, so a stream without targets still has the key, with [] as its value.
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
  // Without a match the `&&` stops before the facade is asked, and the three needs_ fields are
  // false.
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
  // An uncut video gives "chunks": [] and keeps its note, so a reader of the JSON can see why it
  // was not cut.
  return {{"split", split.split}, {"note", split.note}, {"chunks", chunks}};
}

// Prints the plan of `path`, its output in `output` ("" for the source's
// folder), as asked and answers its exit status. Among many files a text
// plan is headed by its file and indented, and a JSON one joins `list`.
int matchOne(const std::string& path, const std::string& output, const MatchOptions& o,
             const hosts::ChunkSetting& chunks, bool many, Json& list) {
  // Passed to openSession, which sets it on failure. That return comes before any output, so a
  // file that cannot be opened adds no element to `list`.
  int status = ExitSuccess;
  Session session;
  if (!openSession(session, path, o.shared, status)) return status;
  ConverterInterface& f = *session.facade;
  f.startMatch(o.destination);
  // The plan is asked for after the match has ended. It is fetched even when the match failed,
  // since the JSON form is printed in that case too.
  Completion matched = session.delegate->wait();
  std::filesystem::path source(path);
  // For "/films/a.mkv" without an output folder this is "/films". A bare "a.mkv" has no parent
  // path, and "." is used in place of an empty folder name. The stem drops only the last
  // extension: "a.b.mkv" gives "a.b".
  std::string folder = !output.empty()            ? output
                       : source.has_parent_path() ? source.parent_path().string()
                                                  : ".";
  MatchPlan plan = f.matchPlan(folder, source.stem().string());
  // As a queue would take it: how many workers will come is not known.
  hosts::SplitDecision split = hosts::decideSplit(chunks, plan, 0, 0.0, f.heldSource());
  // JSON is printed whether or not the match succeeded, while the text forms need a match without
  // error. In both cases the error itself goes to stderr further down.
  if (o.json) {
    Json out = {{"source", path}};
    Json planned = planJson(f, plan);
    // Copied key by key so that "source" stays ahead of the plan's fields. versioned() comes last
    // because it rebuilds the object with "version" in front of everything added before.
    for (const auto& [key, value] : planned.items()) out[key] = value;
    if (chunks.mode != hosts::ChunkSetting::Mode::Off) out["chunks"] = chunksJson(split);
    out = versioned(out);
    if (many) {
      list.push_back(out);
    } else {
      std::printf("%s\n", jsonText(out).c_str());
    }
  } else if (!matched.error) {
    std::string text;
    if (o.dump) {
      text = plan.dump;
    } else if (o.args) {
      for (const PlannedCommand& c : plan.commands) text += shellLine(c) + "\n";
    } else if (plan.matched) {
      // Normalized for display only: "./a.mp4" is shown as "a.mp4" and "out//a.mp4" as
      // "out/a.mp4".
      text = planText(plan, std::filesystem::path(plan.outputPath).lexically_normal().string());
      // A rule can match and still leave no command to run. The text form says why and the status
      // stays a success; with --args the same case is a failure, handled below.
      if (plan.ffmpegArguments.empty()) text += "cannot convert: " + f.errorString() + "\n";
    } else {
      text = plan.log;
    }
    // Left out of --dump and --args, whose output is to hold just the dump or just the commands.
    if (!o.dump && !o.args && !split.note.empty()) text += "chunks: " + split.note + "\n";
    if (!many) {
      std::fputs(text.c_str(), stdout);
    } else if (o.args) {
      // A comment line: the commands can still be pasted as they stand.
      std::printf("# %s\n%s", shellQuoted(path).c_str(), text.c_str());
    } else {
      std::printf("%s\n%s", path.c_str(), indented(text, "  ").c_str());
    }
  }
  // Sends the plan out before a message goes to stderr, so the two appear in order on a terminal.
  std::fflush(stdout);
  if (matched.error) {
    printError(path + ": " + reasonOf(*matched.error));
    // A target size that cannot be met is answered as a wrong command line, exit status 2; other
    // match errors give 4, no match.
    return matched.error->code == kErrorMatchTargetSize ? ExitUsage : ExitNoMatch;
  }
  // Whoever asked for the commands got none, so success would mislead a script that goes on to run
  // them.
  if (o.args && plan.ffmpegArguments.empty()) {
    printError(path + ": " + f.errorString());
    return ExitFailure;
  }
  return ExitSuccess;
}

void registerMatch(CLI::App& app, const GlobalOptions& globals, int& status) {
  CLI::App* command = app.add_subcommand("match", "match a media file against a destination");
  auto o = std::make_shared<MatchOptions>();
  command->add_option("FILE", o->files, "media files, or folders to match all files of")
      ->required();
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
    // Each of the following steps sets the status itself when it fails, so a plain return is
    // enough and no file has been opened yet.
    std::optional<hosts::ChunkSetting> chunks = chunkSetting(o->chunks, status);
    if (!chunks) return;
    if (!resolveDestination(o->destination, status)) return;
    std::optional<hosts::UserConfig> userSettings = loadUserSettings(status);
    if (!userSettings) return;
    // The settings go in before the options are checked, so that checkConversionOptions sees the
    // values that will be used, and before the inputs are collected, because that call takes the
    // folder as well.
    takeOutputSetting(*userSettings, o->folder);
    takeQualitySetting(*userSettings, o->shared.conversion);
    if (!checkConversionOptions(o->shared.conversion, o->destination, status)) return;
    hosts::InputList inputs = hosts::collectInputs(o->files, {}, {o->folder});
    // A single named file keeps its one plan; anything more is a list.
    bool many = o->files.size() != 1 || inputs.inputs.size() != 1 || !inputs.problems.empty() ||
                inputs.inputs[0].path != o->files[0];
    status = ExitSuccess;
    // The first failure decides the exit status. Results of 0, 4 and 3 in that order end with 4,
    // and the remaining files are still matched.
    auto failed = [&](int code) {
      if (status == ExitSuccess) status = code;
    };
    for (const hosts::InputNote& problem : inputs.problems) {
      printError(problem.path + ": " + problem.reason);
      failed(ExitReadError);
    }
    // Skipped files are named on stderr but leave the exit status as it is.
    for (const std::string& path : inputs.notMedia) {
      printError(path + ": skipped: no reader understands it");
    }
    Json list = Json::array();
    for (const hosts::BatchInput& input : inputs.inputs) {
      // With folder "/out" and subfolder "season1" the output goes to "/out/season1". Without a
      // folder the value stays empty, whatever the subfolder, and matchOne falls back to the
      // source's own folder.
      std::string output = o->folder.empty() || input.subfolder.empty()
                               ? o->folder
                               : o->folder + "/" + input.subfolder;
      failed(matchOne(input.path, output, *o, *chunks, many, list));
    }
    // Printed once, after the last file, so that stdout holds one valid array; it is [] when no
    // file gave an entry.
    if (o->json && many) std::printf("%s\n", jsonText(list).c_str());
    std::fflush(stdout);
  });
}

// The number sets the place in the list of commands: main sorts by it, so match (40) follows info
// (30).
CommandRegistration registration(40, &registerMatch);

}  // namespace
}  // namespace vexa::cli
