// Choosing and running the inspection tool for a path. The report parsers
// live in their own files.
#include "media/media_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/diagnostics.h"
#include "base/file_look.h"
#include "media/matroska_tracks.h"
#include "media/read_rules.h"
#include "media/text_helpers.h"
#include "media/tool_links.h"
#include "task/run_task.h"
#include "task/task_text.h"
#include "task/timed_run.h"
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

}  // namespace

// The tools would only say they found nothing (or wait forever on a FIFO).
std::string pathProblem(const FileLook& look) {
  if (look.error) return std::strerror(look.error);
  if (look.folder) return std::strerror(EISDIR);
  if (!look.regular) return "not a regular file";
  return "";
}

// MP4 and Matroska files declare every stream, with its length, in their
// header and index, so mediainfo's description of them is the same without
// parsing the frames after it, and comes up to five times sooner on a large
// file (about 100 ms less for a minute of 1080p Matroska). Other formats keep
// the default depth: an MPEG transport stream, for one, may show a stream
// only deep into the file. Known by their first bytes, not their names.
bool declaresStreamsUpFront(const FileLook& look) {
  if (look.headSize < sizeof look.head) return false;
  static const unsigned char kMatroska[] = {0x1A, 0x45, 0xDF, 0xA3};
  if (std::memcmp(look.head, kMatroska, sizeof kMatroska) == 0) return true;
  // An MP4 or QuickTime file opens with its "ftyp" or "moov" box.
  return std::memcmp(look.head + 4, "ftyp", 4) == 0 || std::memcmp(look.head + 4, "moov", 4) == 0;
}

// A shallow report left a stream without what only its frames tell: a
// video's frame rate, a stream's length.
bool lacksWhatFramesTell(VXMediaInfo& info) {
  for (const VXVideoInfoPtr& v : info.videoStreams) {
    if (v->getFPS() <= 0.0 || v->getDuration() <= 0.0) return true;
  }
  for (const VXAudioInfoPtr& a : info.audioStreams) {
    if (a->getDuration() <= 0.0) return true;
  }
  return false;
}

// Matroska declares a video track's frame rate as its default duration,
// which a header-only report leaves out: read from the header here, it
// spares a full read for the rate alone. Tracks are matched in order, and
// only when the header lists as many video tracks as the report.
void takeDeclaredFrameRates(const std::string& path, VXMediaInfo& info) {
  bool lacking = false;
  for (const VXVideoInfoPtr& v : info.videoStreams) lacking = lacking || v->getFPS() <= 0.0;
  if (!lacking) return;
  std::vector<double> rates = matroskaVideoFrameRates(path);
  if (rates.size() != info.videoStreams.size()) return;
  for (size_t i = 0; i < rates.size(); ++i) {
    if (info.videoStreams[i]->getFPS() <= 0.0) info.videoStreams[i]->setFPS(rates[i]);
  }
}

std::string timeLimitProblem(const std::string& tool, double seconds) {
  char text[200];
  std::snprintf(text, sizeof text,
                "%s was stopped after %g s without a report: the file may be damaged "
                "or on a stalled disk",
                tool.c_str(), seconds);
  return text;
}

// Parsers never answer null, but a description is promised whatever happens.
VXMediaInfoPtr orEmpty(VXMediaInfoPtr info) {
  return info ? info : std::make_shared<VXMediaInfo>();
}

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

std::string VXMediaReader::inspect(const std::string& tool, const std::vector<std::string>& args) {
  VXRunTaskPtr task = VXRunTask::createTask(tool, 0);
  if (held) task->passedDescriptors.push_back(held->descriptor());
  std::function<bool()> stop;
  if (control) stop = [c = control] { return c->cancelled(); };
  TimedRunResult run = runWithTimeLimit(*task, args, toolTimeLimit, stop);
  end = run.stopped ? End::kCancelled : run.timedOut ? End::kTimedOut : End::kFinished;
  if (end == End::kCancelled) {
    problem = "the read was cancelled";
  } else if (end == End::kTimedOut) {
    problem = timeLimitProblem(tool, toolTimeLimit);
  } else {
    problem = task->launchError();
  }
  return end == End::kFinished ? run.output : std::string();
}

VXMediaInfoPtr VXMediaReader::readWithMediainfo(const std::string& path, bool shallow) {
  // "--Legacy" brings back the report keys the parser reads ("Codec",
  // "PlayTime", "Interlacement" ...), which current releases leave out.
  std::vector<std::string> args = {"-f", "--Legacy"};
  if (shallow) args.push_back("--ParseSpeed=0");
  // mediainfo opens no path that is not UTF-8 (it answers with nothing):
  // such a file is read through a link with a name it can open.
  std::optional<LinkFolder> links;  // made only when needed: most names are UTF-8
  std::optional<std::string> link;
  if (held) {
    link = held->toolPath();  // a name of ours, UTF-8 and with the extension
  } else if (!isValidUtf8(path)) {
    std::optional<std::string> name = linkNameKeepingExtension("file", path);
    link = links.emplace().link(name.value_or("file"), path);
  }
  args.push_back(link ? *link : toolPathArgument(path));
  std::string report = inspect("mediainfo", args);
  VXMediaInfoPtr info = orEmpty(end != End::kFinished ? nullptr : parseResult(report));
  info->setFullPath(path);
  return info;
}

VXMediaInfoPtr VXMediaReader::readMediaInfo(const std::string& path) {
  VXMediaInfoPtr info;
  end = End::kFinished;
  FileLook look = lookAtFile(held ? held->toolPath() : path);
  problem = pathProblem(look);
  if (!problem.empty()) {
    info = std::make_shared<VXMediaInfo>();
    info->setFullPath(path);
  } else if (useSRT(path)) {
    info = readSRT(path);
    info->setFullPath(path);
    info->setContainerType("srt");
  } else if (useFFMPEG(path)) {
    std::string report =
        inspect("ffmpeg", {"-i", held ? held->toolPath() : toolPathArgument(path)});
    info = orEmpty(parseResultFFMPEG(report));
    info->setFullPath(path);
    info->setContainerType(getContainerType(path));
  } else {
    bool shallow = declaresStreamsUpFront(look);
    info = readWithMediainfo(path, shallow);
    // A stopped tool has set `problem`: no second read after it.
    if (shallow && problem.empty()) takeDeclaredFrameRates(held ? held->toolPath() : path, *info);
    if (shallow && problem.empty() && lacksWhatFramesTell(*info)) {
      info = readWithMediainfo(path, false);
    }
  }
  info->held = held;
  return info;
}

}  // namespace vexa
