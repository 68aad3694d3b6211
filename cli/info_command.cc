// vexa info FILE [--json | --dump | --html]: what a blocking read found.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/facade_session.h"
#include "cli/json_text.h"

namespace vexa::cli {
namespace {

using Properties = std::map<std::string, std::string>;

std::string text(const Properties& p, const char* name) {
  auto it = p.find(name);
  return it == p.end() ? "" : it->second;
}
double number(const Properties& p, const char* name) {
  return std::strtod(text(p, name).c_str(), nullptr);
}
long long integer(const Properties& p, const char* name) {
  return std::strtoll(text(p, name).c_str(), nullptr, 10);
}
bool flag(const Properties& p, const char* name) {
  std::string t = text(p, name);
  return t == "1" || t == "true" || t == "TRUE" || t == "yes";
}

using Json = nlohmann::ordered_json;  // keys in the documented order

// A stream's object: the keys every kind has around the kind's own.
Json streamJson(const Properties& s, const Json& own = Json::object()) {
  Json stream = {{"streamno", integer(s, "streamno")}, {"codec", text(s, "codec")}};
  for (const auto& [key, value] : own.items()) stream[key] = value;
  stream["language"] = text(s, "language");
  stream["title"] = text(s, "title");
  return stream;
}

Json infoJson(ConverterInterface& f, const MediaProperties& m, const std::string& path,
              const std::optional<ConverterError>& error) {
  Json video = Json::array(), audio = Json::array(), subtitle = Json::array();
  for (size_t i = 0; i < m.video.size(); ++i) {
    const Properties& s = m.video[i];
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
                                   {"interlaced", flag(s, "interlaced")}}));
  }
  for (const Properties& s : m.audio) {
    audio.push_back(streamJson(s, {{"channels", integer(s, "channels")},
                                   {"samplerate", integer(s, "samplerate")},
                                   {"bitrate", integer(s, "bitrate")},
                                   {"samplesize", integer(s, "samplesize")}}));
  }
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

void printSummary(ConverterInterface& f, const MediaProperties& m, const std::string& path) {
  std::printf("%s: %s, %.2f s, %lld bit/s\n", path.c_str(),
              text(m.general, "container_type").c_str(), f.getDuration(),
              static_cast<long long>(f.getBitRate()));
  for (int i = 0; i < f.videoStreamCount(); ++i) {
    std::printf("  video %d: %s %dx%d %.3f fps\n", i, f.videoCodec(i).c_str(), f.videoWidth(i),
                f.videoHeight(i), f.videoFPS(i));
  }
  // The language, when known, ends the line after a blank.
  auto language = [](const std::optional<std::string>& l) {
    return l && !l->empty() ? " " + *l : std::string();
  };
  for (int i = 0; i < f.audioStreamCount(); ++i) {
    std::printf("  audio %d: %s %d ch %d Hz%s\n", i, f.audioCodec(i).value_or("").c_str(),
                f.audioChannels(i), f.audioSampleRate(i), language(f.audioLanguage(i)).c_str());
  }
  for (int i = 0; i < f.subtitleStreamCount(); ++i) {
    std::printf("  subtitle %d: %s%s\n", i, f.subtitleCodec(i).value_or("").c_str(),
                language(f.subtitleLanguage(i)).c_str());
  }
}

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
  json->excludes(dump)->excludes(html);
  dump->excludes(html);
  command->callback([&globals, &status, o] {
    applyEngineOutput(globals);
    Session session;
    ConverterInterface& f = *session.facade;
    f.blockingRead(o->file);
    Completion read = session.delegate->wait();
    MediaProperties m = f.mediaProperties(0).value_or(MediaProperties{});
    if (o->json) {
      std::printf("%s\n", jsonText(infoJson(f, m, o->file, read.error)).c_str());
    } else if (o->dump) {
      std::fputs(m.dump.c_str(), stdout);
    } else if (o->html) {
      std::printf("%s\n", f.shortMovieHTML().c_str());
    } else {
      printSummary(f, m, o->file);
    }
    std::fflush(stdout);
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
