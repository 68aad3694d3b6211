// vexa info FILE|FOLDER... [--json | --jsonl | --dump | --html]: what reads
// of the files found, one entry per file; files that cannot be read are
// entries with their reason, and make the exit status 3 at the end.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/codec_names.h"
#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/facade_session.h"
#include "cli/json_text.h"
#include "cli/one_line.h"
#include "hosts/batch/batch_inputs.h"
#include "vexa/read_ahead.h"

namespace vexa::cli {
namespace {

using Properties = std::map<std::string, std::string>;

// A missing property reads as "", the same as one present but empty, so callers need no separate
// check for either.
std::string text(const Properties& p, const char* name) {
  auto it = p.find(name);
  return it == p.end() ? "" : it->second;
}
// strtod reads the leading number and ignores what follows: "25 fps" gives 25. A missing property
// or one without a number gives 0, so 0 can also mean unknown.
double number(const Properties& p, const char* name) {
  return std::strtod(text(p, name).c_str(), nullptr);
}
// Base 10 is fixed, so "010" is 10 and not octal 8. Reading stops at the first character that is
// no digit: "44100.7" gives 44100. Missing or unreadable text gives 0, and a value too large is
// held at the limit of long long.
long long integer(const Properties& p, const char* name) {
  return std::strtoll(text(p, name).c_str(), nullptr, 10);
}
// The comparison is exact: "True" or "Yes" counts as false, as does a missing property.
bool flag(const Properties& p, const char* name) {
  std::string t = text(p, name);
  return t == "1" || t == "true" || t == "TRUE" || t == "yes";
}

using Json = nlohmann::ordered_json;  // keys in the documented order

// A stream's object: the keys every kind has around the kind's own.
Json streamJson(const Properties& s, const Json& own = Json::object()) {
  // ordered_json prints keys in the order they are inserted, so the kind's own keys land between
  // codec and language. Moving these lines changes the printed order.
  Json stream = {{"streamno", integer(s, "streamno")}, {"codec", text(s, "codec")}};
  for (const auto& [key, value] : own.items()) stream[key] = value;
  stream["language"] = text(s, "language");
  stream["title"] = text(s, "title");
  return stream;
}

// Also builds the entry of a file whose read failed, with the same keys as any other, so a
// consumer can tell the two apart by "error" alone.
Json infoJson(ConverterInterface& f, const MediaProperties& m, const std::string& path,
              const std::optional<ConverterError>& error) {
  Json video = Json::array(), audio = Json::array(), subtitle = Json::array();
  for (size_t i = 0; i < m.video.size(); ++i) {
    const Properties& s = m.video[i];
    // The position in m.video doubles as the facade's stream number, so width and height belong to
    // this entry only while both count the streams in the same order.
    int code = static_cast<int>(i);
    video.push_back(streamJson(s, {{"codec_info", text(s, "codecinfo")},
                                   {"profile", text(s, "profile")},
                                   {"width", f.videoWidth(code)},
                                   {"height", f.videoHeight(code)},
                                   {"fps", number(s, "fps")},
                                   {"dar", number(s, "dar")},
                                   {"par", number(s, "par")},
                                   {"rotation", number(s, "rotation")},
                                   {"bitrate", integer(s, "bitrate")},
                                   {"interlaced", flag(s, "interlaced")},
                                   {"bitdepth", integer(s, "bitdepth")},
                                   {"chroma", text(s, "chroma")}}));
  }
  for (const Properties& s : m.audio) {
    audio.push_back(streamJson(s, {{"channels", integer(s, "channels")},
                                   {"samplerate", integer(s, "samplerate")},
                                   {"bitrate", integer(s, "bitrate")},
                                   {"samplesize", integer(s, "samplesize")},
                                   {"channel_layout", text(s, "chlayout")}}));
  }
  for (const Properties& s : m.subtitle) subtitle.push_back(streamJson(s));
  Json meta = Json::object();
  for (const auto& [name, value] : m.meta) meta[name] = value;
  // "version" is put first by hand here, so the result needs no versioned() call. "error" is
  // present on success too, as null.
  return {{"version", kJsonVersion},
          {"path", path},
          {"container_type", text(m.general, "container_type")},
          {"duration", f.getDuration()},
          {"bitrate", static_cast<long long>(f.getBitRate())},
          {"filesize", integer(m.general, "filesize")},
          {"drm", f.isDRM()},
          {"audio_only", f.isAudioOnlyFile()},
          {"video_only", f.isVideoOnlyFile()},
          {"error", error ? Json(reasonOf(*error)) : Json(nullptr)},
          {"video", video},
          {"audio", audio},
          {"subtitle", subtitle},
          {"meta", meta}};
}

// ", PART" when part is not empty.
std::string part(const std::string& text) { return text.empty() ? "" : ", " + text; }

// What people look for first, in their words: readable codec names, bit
// depth, channel layout, rotation, title and artist.
void printSummary(ConverterInterface& f, const MediaProperties& m, const std::string& path) {
  // Paths and tags go through oneLine, since a line break inside one would split the summary line
  // it is printed on.
  std::printf("%s: %s, %.2f s, %lld bit/s\n", oneLine(path).c_str(),
              text(m.general, "container_type").c_str(), f.getDuration(),
              static_cast<long long>(f.getBitRate()));
  for (const char* tag : {"title", "artist", "album"}) {
    if (std::optional<std::string> value = f.getMeta(tag); value && !value->empty()) {
      std::printf("  %s: %s\n", tag, oneLine(*value).c_str());
    }
  }
  // Both counts bound the loop because each pass asks the facade about stream i and also indexes
  // m.video. If they differ, the shorter one decides and nothing is read past the end.
  for (int i = 0; i < f.videoStreamCount() && i < static_cast<int>(m.video.size()); ++i) {
    const Properties& s = m.video[i];
    std::string codec = readableCodec(text(s, "codec")) + part(text(s, "profile"));
    // Depth 10 with chroma "4:2:0" gives "10-bit 4:2:0". A depth of 0 counts as unknown and leaves
    // the chroma alone; with neither, the text is empty and part() drops it along with its comma.
    std::string picture = integer(s, "bitdepth") > 0
                              ? std::to_string(integer(s, "bitdepth")) + "-bit" +
                                    (text(s, "chroma").empty() ? "" : " " + text(s, "chroma"))
                              : text(s, "chroma");
    double rotation = number(s, "rotation");
    // Starts empty so that an unrotated stream passes "" to part() and prints nothing. %g writes
    // 90 as "90", without trailing zeros.
    char rotated[32] = "";
    if (rotation != 0) std::snprintf(rotated, sizeof rotated, "rotated %g", rotation);
    std::printf("  video %d: %s, %dx%d, %.3f fps%s%s\n", i, codec.c_str(), f.videoWidth(i),
                f.videoHeight(i), f.videoFPS(i), part(picture).c_str(), part(rotated).c_str());
  }
  for (int i = 0; i < f.audioStreamCount() && i < static_cast<int>(m.audio.size()); ++i) {
    const Properties& s = m.audio[i];
    std::string layout = text(s, "chlayout");
    std::string channels = channelsText(static_cast<int>(integer(s, "channels")));
    // The layout is added in brackets only when it says something the channel text does not, so
    // the same words are not printed twice.
    if (!layout.empty() && layout != channels) channels += " (" + layout + ")";
    std::printf("  audio %d: %s, %s, %lld Hz%s%s\n", i,
                readableCodec(text(s, "codec"), static_cast<int>(integer(s, "samplesize"))).c_str(),
                channels.c_str(), integer(s, "samplerate"), part(text(s, "language")).c_str(),
                part(text(s, "title")).c_str());
  }
  for (int i = 0; i < f.subtitleStreamCount() && i < static_cast<int>(m.subtitle.size()); ++i) {
    const Properties& s = m.subtitle[i];
    std::printf("  subtitle %d: %s%s%s\n", i, readableCodec(text(s, "codec")).c_str(),
                part(text(s, "language")).c_str(), part(text(s, "title")).c_str());
  }
}

// At most one of the four flags can be set, which the excludes() calls in registerInfo ensure.
// With none set, the readable summary is printed.
struct InfoOptions {
  std::vector<std::string> files;
  bool json = false, jsonl = false, dump = false, html = false;
};

// The files to describe: named files as given, folders walked as a batch
// walks them (their media files, in path order). Problems of the walk are
// reported at once, as entries that could not be read.
std::vector<std::string> infoPaths(const InfoOptions& o, std::vector<hosts::InputNote>& problems) {
  hosts::InputList list = hosts::collectInputs(o.files, {});
  // Replaces what the caller's vector held. The caller needs the problems both for its output and
  // to decide whether the result is a single object or a list.
  problems = list.problems;
  std::vector<std::string> paths;
  for (const hosts::BatchInput& input : list.inputs) paths.push_back(input.path);
  return paths;
}

void registerInfo(CLI::App& app, const GlobalOptions& globals, int& status) {
  CLI::App* command = app.add_subcommand("info", "show what media files contain");
  // Shared with the callback, which runs during parsing, when this function has already returned.
  auto o = std::make_shared<InfoOptions>();
  command->add_option("FILE", o->files, "media files, or folders to walk for them")->required();
  auto* json = command->add_flag("--json", o->json,
                                 "JSON: one object for one named file, an array otherwise");
  auto* jsonl =
      command->add_flag("--jsonl", o->jsonl, "one JSON object per line, one line per file");
  auto* dump = command->add_flag("--dump", o->dump, "the media description's dump");
  auto* html = command->add_flag("--html", o->html, "the short HTML report");
  // In CLI11 an exclusion works in both directions, so each pair is named once: json against the
  // other three, jsonl against the remaining two, then dump against html.
  json->excludes(jsonl)->excludes(dump)->excludes(html);
  jsonl->excludes(dump)->excludes(html);
  dump->excludes(html);
  command->callback([&globals, &status, o] {
    // Has to run in the callback, where the global options are already parsed, and before the
    // first read, because it also decides whether the description cache is used.
    applyEngineOutput(globals);
    std::vector<hosts::InputNote> problems;
    std::vector<std::string> paths = infoPaths(*o, problems);
    // A single named file keeps its one object; anything more is a list.
    bool single =
        o->files.size() == 1 && paths.size() == 1 && problems.empty() && paths[0] == o->files[0];
    Json entries = Json::array();
    status = ExitSuccess;
    // Records a failure without ending the run: the files after it are still described, and a
    // later success does not set the status back.
    auto failed = [&](const std::string& path, const std::string& reason) {
      printError(path + ": " + reason);
      status = ExitReadError;
    };
    // Any problem makes `single` false, so with --json these entries come out in the array, ahead
    // of the files that were found. One named file that the walk reports as a problem therefore
    // prints an array of one element.
    for (const hosts::InputNote& problem : problems) {
      Json entry = versioned({{"path", problem.path}, {"error", problem.reason}});
      if (o->jsonl) std::printf("%s\n", jsonLine(entry).c_str());
      if (o->json) entries.push_back(entry);
      failed(problem.path, problem.reason);
    }
    if (paths.size() > 1) readAhead(paths);
    for (const std::string& path : paths) {
      // A new session for each file, so that no state of one read is carried into the next.
      Session session;
      ConverterInterface& f = *session.facade;
      f.holdSource(session.hold);
      f.blockingRead(path);
      // The outcome of the read comes through the delegate; the properties are fetched after it.
      Completion read = session.delegate->wait();
      // Without properties an empty set stands in, so infoJson still yields a full entry with
      // empty stream arrays.
      MediaProperties m = f.mediaProperties(0).value_or(MediaProperties{});
      if (o->json && single) {
        std::printf("%s\n", jsonText(infoJson(f, m, path, read.error)).c_str());
      } else if (o->json) {
        entries.push_back(infoJson(f, m, path, read.error));
      } else if (o->jsonl) {
        std::printf("%s\n", jsonLine(infoJson(f, m, path, read.error)).c_str());
      } else if (o->dump) {
        std::fputs(m.dump.c_str(), stdout);
      } else if (o->html) {
        std::printf("%s\n", f.shortMovieHTML().c_str());
      } else if (!read.error) {
        // Nothing was read: a summary would hold only empty values.
        printSummary(f, m, path);
      }
      // Flushed before failed() writes to stderr, so the two streams keep their order on a
      // terminal, and each file's result shows as soon as it is ready.
      std::fflush(stdout);
      if (read.error) failed(path, reasonOf(*read.error));
    }
    // The array can be printed only once the last file is in it. If the walk found neither files
    // nor problems, this prints [].
    if (o->json && !single) std::printf("%s\n", jsonText(entries).c_str());
    std::fflush(stdout);
  });
}

// Runs before main, which sorts the commands by this number: 30 puts info after help (1) and
// before match (40).
CommandRegistration registration(30, &registerInfo);

}  // namespace
}  // namespace vexa::cli
