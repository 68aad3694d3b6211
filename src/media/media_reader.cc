// Choosing and running the inspection tool for a path. The report parsers
// live in their own files.
#include "media/media_reader.h"

#include <memory>

#include "base/diagnostics.h"
#include "media/text_helpers.h"
#include "task/run_task.h"
#include "task/tool_argument.h"

namespace vexa {
namespace {

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string containerReader(const VXDefinition* definition, const std::string& path) {
  return definition ? definition->getContainerReader(getContainerType(path)) : std::string();
}

// Parsers never answer null, but a description is promised whatever happens.
VXMediaInfoPtr orEmpty(VXMediaInfoPtr info) {
  return info ? info : std::make_shared<VXMediaInfo>();
}

}  // namespace

bool VXMediaReader::useSRT(const std::string& path) const {
  if (containerReader(definition, path) == "srt") return true;
  // Sidecar subtitles are known by their ending alone; no dot is needed.
  return path.size() >= 5 && lowerAscii(path.substr(path.size() - 3)) == "srt";
}

bool VXMediaReader::useFFMPEG(const std::string& path) const {
  if (path.find('*') != std::string::npos) {
    diagWrite("* in filepath");
    return true;
  }
  return containerReader(definition, path) != "mediainfo";
}

VXMediaInfoPtr VXMediaReader::readSRT(const std::string& path) const {
  auto info = std::make_shared<VXMediaInfo>();
  VXSubtitleInfo* subtitle = info->add_subtitle();
  subtitle->setStreamNumber(0);
  subtitle->setLanguage("und");
  subtitle->setCodec("subrip");
  return info;
}

VXMediaInfoPtr VXMediaReader::readMediaInfo(const std::string& path) {
  VXMediaInfoPtr info;
  toolProblem.clear();
  if (useSRT(path)) {
    info = readSRT(path);
    info->setFullPath(path);
    info->setContainerType("srt");
  } else if (useFFMPEG(path)) {
    VXRunTaskPtr task = VXRunTask::createTask("ffmpeg", 0);
    std::string report = task->runFull({"-i", toolPathArgument(path)});
    toolProblem = task->launchError();
    info = orEmpty(parseResultFFMPEG(report));
    info->setFullPath(path);
    info->setContainerType(getContainerType(path));
  } else {
    // "--Legacy" brings back the report keys the parser reads ("Codec",
    // "PlayTime", "Interlacement" ...), which current releases leave out.
    VXRunTaskPtr task = VXRunTask::createTask("mediainfo", 0);
    std::string report = task->runFull({"-f", "--Legacy", toolPathArgument(path)});
    toolProblem = task->launchError();
    info = orEmpty(parseResult(report));
    info->setFullPath(path);
  }
  return info;
}

}  // namespace vexa
