// vexa info FILE [--json | --dump | --html]: what a blocking read found.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/codec_names.h"
#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/facade_session.h"
#include "cli/json_text.h"

namespace vexa::cli {
namespace {

using Properties = std::map<std::string, std::string>;

// A missing property reads as "", which the two number helpers below turn into 0. Callers
// therefore cannot tell an absent value from an empty or zero one.
std::string text(const Properties& p, const char* name) {
  auto it = p.find(name);
  return it == p.end() ? "" : it->second;
}
// Reads the leading number and ignores what follows it; text without one gives 0.
double number(const Properties& p, const char* name) {
  return std::strtod(text(p, name).c_str(), nullptr);
}
long long integer(const Properties& p, const char* name) {
  return std::strtoll(text(p, name).c_str(), nullptr, 10);
}
// Only these four spellings count as true. Anything else, an absent property included, is false.
bool flag(const Properties& p, const char* name) {
  std::string t = text(p, name);
  return t == "1" || t == "true" || t == "TRUE" || t == "yes";
}

using Json = nlohmann::ordered_json;  // keys in the documented order

// A stream's object: the keys every kind has around the kind's own.
Json streamJson(const Properties& s, const Json& own = Json::object()) {
  // Keys come out in the order they are inserted: number and codec, then the kind's own keys, then
  // language and title. An own key named like one of the first two would replace its value in
  // place.
  Json stream = {{"streamno", integer(s, "streamno")}, {"codec", text(s, "codec")}};
  for (const auto& [key, value] : own.items()) stream[key] = value;
  stream["language"] = text(s, "language");
  stream["title"] = text(s, "title");
  return stream;
}

// Mixes two sources: sizes, duration, overall bit rate and the file's flags are asked of the
// facade, while the rest is read from the property maps. All keys are written even after a failed
// read, with the reason under "error"; that key is null when the read succeeded.
Json infoJson(ConverterInterface& f, const MediaProperties& m, const std::string& path,
              const std::optional<ConverterError>& error) {
  Json video = Json::array(), audio = Json::array(), subtitle = Json::array();
  for (size_t i = 0; i < m.video.size(); ++i) {
    const Properties& s = m.video[i];
    // For file 0 the upper half of a stream code is zero, so the index alone is the code: stream
    // 0:2 is 2.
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
  // Subtitles have no keys of their own, so they carry just the four common ones.
  for (const Properties& s : m.subtitle) subtitle.push_back(streamJson(s));
  Json meta = Json::object();
  for (const auto& [name, value] : m.meta) meta[name] = value;
  return {{"path", path},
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
  std::printf("%s: %s, %.2f s, %lld bit/s\n", path.c_str(),
              text(m.general, "container_type").c_str(), f.getDuration(),
              static_cast<long long>(f.getBitRate()));
  for (const char* tag : {"title", "artist", "album"}) {
    // Tags that are absent or empty get no line.
    if (std::optional<std::string> value = f.getMeta(tag); value && !value->empty()) {
      std::printf("  %s: %s\n", tag, value->c_str());
    }
  }
  // The count comes from the facade and the properties from a separate list, so the loop stops at
  // the shorter of the two and m.video[i] stays in range. The audio and subtitle loops do the
  // same.
  for (int i = 0; i < f.videoStreamCount() && i < static_cast<int>(m.video.size()); ++i) {
    const Properties& s = m.video[i];
    std::string codec = readableCodec(text(s, "codec")) + part(text(s, "profile"));
    // With a bit depth of 10 and chroma "4:2:0" this gives "10-bit 4:2:0". Without a depth only
    // the chroma is left, and with neither the text is empty and part() drops it.
    std::string picture = integer(s, "bitdepth") > 0
                              ? std::to_string(integer(s, "bitdepth")) + "-bit" +
                                    (text(s, "chroma").empty() ? "" : " " + text(s, "chroma"))
                              : text(s, "chroma");
    double rotation = number(s, "rotation");
    char rotated[32] = "";
    // The buffer stays empty for a rotation of 0, so part() adds nothing. %g prints 90.0 as "90",
    // and its short form fits the buffer with room to spare.
    if (rotation != 0) std::snprintf(rotated, sizeof rotated, "rotated %g", rotation);
    std::printf("  video %d: %s, %dx%d, %.3f fps%s%s\n", i, codec.c_str(), f.videoWidth(i),
                f.videoHeight(i), f.videoFPS(i), part(picture).c_str(), part(rotated).c_str());
  }
  for (int i = 0; i < f.audioStreamCount() && i < static_cast<int>(m.audio.size()); ++i) {
    const Properties& s = m.audio[i];
    std::string layout = text(s, "chlayout");
    std::string channels = channelsText(static_cast<int>(integer(s, "channels")));
    // The layout is added in brackets only when it says something the channel text does not.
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

// Held by a shared pointer in the callback, since parsing fills it after registerInfo has
// returned.
struct InfoOptions {
  std::string file;
  bool json = false, dump = false, html = false;
};

void registerInfo(CLI::App& app, const GlobalOptions& globals, int& status) {
  CLI::App* command = app.add_subcommand("info", "show what a media file contains");
  auto o = std::make_shared<InfoOptions>();
  command->add_option("FILE", o->file, "the media file")->required();
  auto* json = command->add_flag("--json", o->json, "one JSON object");
  auto* dump = command->add_flag("--dump", o->dump, "the media description's dump");
  auto* html = command->add_flag("--html", o->html, "the short HTML report");
  // Together these calls cover all three pairs, so at most one output form is chosen and the order
  // of the tests in the callback does not matter.
  json->excludes(dump)->excludes(html);
  dump->excludes(html);
  command->callback([&globals, &status, o] {
    applyEngineOutput(globals);
    // The facade is created when the command runs, not when it is registered, and is released when
    // the callback ends.
    Session session;
    ConverterInterface& f = *session.facade;
    f.blockingRead(o->file);
    Completion read = session.delegate->wait();
    // When there is no description for file 0, an empty one stands in. The JSON form can then
    // still print a complete object with empty stream lists.
    MediaProperties m = f.mediaProperties(0).value_or(MediaProperties{});
    // The three flagged forms print even after a failed read, so a program reading the JSON gets
    // an object in either case.
    if (o->json) {
      std::printf("%s\n", jsonText(infoJson(f, m, o->file, read.error)).c_str());
    } else if (o->dump) {
      std::fputs(m.dump.c_str(), stdout);
    } else if (o->html) {
      std::printf("%s\n", f.shortMovieHTML().c_str());
    } else if (!read.error) {
      // Nothing was read: a summary would hold only empty values.
      printSummary(f, m, o->file);
    }
    // Sends the report out before the error message is printed, which keeps the two in order when
    // both go to one place.
    std::fflush(stdout);
    // Set first and replaced below if the read failed, whatever output form was chosen.
    status = ExitSuccess;
    if (read.error) {
      printError(o->file + ": " + reasonOf(*read.error));
      status = ExitReadError;
    }
  });
}

CommandRegistration registration(30, &registerInfo);

}  // namespace
}  // namespace vexa::cli
