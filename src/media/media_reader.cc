// Choosing and running the inspection tool for a path. The report parsers
// live in their own files.
#include "media/media_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// Why `path` is no file a tool could read, "" when it is one. The tools
// would only say they found nothing (or wait forever on a FIFO).
std::string pathProblem(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat info;
  std::string problem;
  if (::fstat(fd, &info) != 0) {
    problem = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    problem = std::strerror(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    problem = "not a regular file";
  }
  ::close(fd);
  return problem;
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
  problem = pathProblem(path);
  if (!problem.empty()) {
    info = std::make_shared<VXMediaInfo>();
    info->setFullPath(path);
  } else if (useSRT(path)) {
    info = readSRT(path);
    info->setFullPath(path);
    info->setContainerType("srt");
  } else if (useFFMPEG(path)) {
    VXRunTaskPtr task = VXRunTask::createTask("ffmpeg", 0);
    std::string report = task->runFull({"-i", toolPathArgument(path)});
    problem = task->launchError();
    info = orEmpty(parseResultFFMPEG(report));
    info->setFullPath(path);
    info->setContainerType(getContainerType(path));
  } else {
    // "--Legacy" brings back the report keys the parser reads ("Codec",
    // "PlayTime", "Interlacement" ...), which current releases leave out.
    VXRunTaskPtr task = VXRunTask::createTask("mediainfo", 0);
    std::string report = task->runFull({"-f", "--Legacy", toolPathArgument(path)});
    problem = task->launchError();
    info = orEmpty(parseResult(report));
    info->setFullPath(path);
  }
  return info;
}

}  // namespace vexa
