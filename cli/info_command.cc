// `vexa info FILE [--json | --dump | --html]`: reads one file and prints its
// description.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/command.h"
#include "cli/exit_status.h"
#include "definition/definition.h"
#include "media/info.h"
#include "media/media_reader.h"
#include "vexa/definition_check.h"

namespace vexa::cli {
namespace {

struct InfoOptions {
  std::string file;
  bool json = false;
  bool dump = false;
  bool html = false;
};

// The facade's verdict on a main file: "" when it is usable.
std::string readError(VXMediaInfo& info) {
  if (info.videoStreams.empty() && info.audioStreams.empty()) return "Cannot Read File";
  if (info.isDRM()) return "The file is copy protected.";
  return std::string();
}

bool isAudioOnly(VXMediaInfo& info) {
  return info.videoStreams.empty() ||
         (info.videoStreams.size() == 1 && info.videoStreams[0]->getCodec() == "mjpeg");
}

std::string lastPathComponent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// File names and tags are outside text: they must not become markup.
std::string escapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

nlohmann::ordered_json toJson(const std::string& path, VXMediaInfo& info,
                              const std::string& error) {
  nlohmann::ordered_json j;
  j["path"] = path;
  j["container_type"] = info.getContainerType();
  j["duration"] = info.getDuration();
  j["bitrate"] = info.getBitRate();
  j["filesize"] = info.getFileSize();
  j["drm"] = info.isDRM();
  j["audio_only"] = isAudioOnly(info);
  j["video_only"] = info.audioStreams.empty();
  j["error"] = error.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(error);
  j["video"] = nlohmann::ordered_json::array();
  for (const auto& v : info.videoStreams) {
    j["video"].push_back({{"streamno", v->getStreamNumber()},
                          {"codec", v->getCodec()},
                          {"codec_info", v->getCodecInfo()},
                          {"profile", v->getCodecProfile()},
                          {"width", v->getWidth()},
                          {"height", v->getHeight()},
                          {"fps", v->getFPS()},
                          {"dar", v->getDAR()},
                          {"par", v->getPAR()},
                          {"rotation", v->getRotation()},
                          {"bitrate", v->getBitRate()},
                          {"interlaced", v->getInterlaced()},
                          {"language", v->getLanguage()},
                          {"title", v->trackTitle()}});
  }
  j["audio"] = nlohmann::ordered_json::array();
  for (const auto& a : info.audioStreams) {
    j["audio"].push_back({{"streamno", a->getStreamNumber()},
                          {"codec", a->getCodec()},
                          {"channels", a->getChannels()},
                          {"samplerate", a->getSampleRate()},
                          {"bitrate", a->getBitRate()},
                          {"samplesize", a->getSampleSize()},
                          {"language", a->getLanguage()},
                          {"title", a->trackTitle()}});
  }
  j["subtitle"] = nlohmann::ordered_json::array();
  for (const auto& s : info.subtitleStreams) {
    j["subtitle"].push_back({{"streamno", s->getStreamNumber()},
                             {"codec", s->getCodec()},
                             {"language", s->getLanguage()},
                             {"title", s->trackTitle()}});
  }
  j["meta"] = nlohmann::ordered_json::object();
  for (const auto& [name, entry] : info.meta.properties) j["meta"][name] = entry.second;
  return j;
}

std::string summary(const std::string& path, VXMediaInfo& info) {
  std::string out = path + "\n";
  char line[512];
  std::snprintf(line, sizeof line, "  container %s, %.2f s, %lld kb/s\n",
                info.getContainerType().c_str(), info.getDuration(), info.getBitRate() / 1024);
  out += line;
  for (const auto& v : info.videoStreams) {
    std::snprintf(line, sizeof line, "  video #%d: %s, %dx%d, %g fps%s", v->getStreamNumber(),
                  v->getCodec().c_str(), v->getWidth(), v->getHeight(), v->getFPS(),
                  v->getInterlaced() ? ", interlaced" : "");
    out += line;
    if (!v->getLanguage().empty()) out += ", " + v->getLanguage();
    out += "\n";
  }
  for (const auto& a : info.audioStreams) {
    std::snprintf(line, sizeof line, "  audio #%d: %s, %d ch, %lld Hz", a->getStreamNumber(),
                  a->getCodec().c_str(), a->getChannels(), a->getSampleRate());
    out += line;
    if (!a->getLanguage().empty()) out += ", " + a->getLanguage();
    out += "\n";
  }
  for (const auto& s : info.subtitleStreams) {
    std::snprintf(line, sizeof line, "  subtitle #%d: %s", s->getStreamNumber(),
                  s->getCodec().c_str());
    out += line;
    if (!s->getLanguage().empty()) out += ", " + s->getLanguage();
    out += "\n";
  }
  return out;
}

int runInfo(const GlobalOptions& globals, const InfoOptions& options) {
  applyEngineOutput(globals);
  static VXDefinition definition;  // read-only once parsed; the reader keeps a pointer
  if (!definition.parse(definitionFilePath(globals.definitionFile).c_str())) {
    printError(definition.errorText);
    return ExitFailure;
  }
  VXMediaInfoPtr info = VXMediaReader(&definition).readMediaInfo(options.file);
  // The dump shows exactly what the read produced, before any getter has
  // recorded an absent property.
  std::string dump = info->dump();
  std::string error = readError(*info);

  std::string out;
  if (options.dump) {
    out = dump;
  } else if (options.html) {
    out = "<h1>" + escapeHtml(lastPathComponent(options.file)) + "</h1><pre>" + escapeHtml(dump) +
          "</pre>\n";
  } else if (options.json) {
    out = toJson(options.file, *info, error).dump(2) + "\n";
  } else {
    out = summary(options.file, *info);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  if (!error.empty()) {
    printError(options.file + ": " + error);
    return ExitReadError;
  }
  return ExitSuccess;
}

void registerInfoCommand(CLI::App& app, const GlobalOptions& globals, int& status) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = app.add_subcommand("info", "read FILE and describe its streams");
  info->add_option("FILE", options->file, "the media file")->required();
  auto* json = info->add_flag("--json", options->json, "one JSON object");
  auto* dump = info->add_flag("--dump", options->dump, "the media description's dump text");
  auto* html = info->add_flag("--html", options->html, "the short HTML report");
  json->excludes(dump)->excludes(html);
  dump->excludes(html);
  info->callback([&globals, &status, options] { status = runInfo(globals, *options); });
}

CommandRegistration registration(20, &registerInfoCommand);

}  // namespace
}  // namespace vexa::cli
