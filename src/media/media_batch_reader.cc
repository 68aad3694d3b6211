// One mediainfo run per chunk. The tool is handed links named by the
// file's place in the chunk ("000007.mkv"), made in a private folder, and
// writes its report to a log file there: the report's "Complete name" lines
// then hold only names we chose, so a file name with a newline or the word
// "General" in it cannot make one file's report look like another's, and
// the log keeps the tool's bytes for each file to be decoded on its own,
// as a single read decodes them.
#include "media/media_batch_reader.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>

#include "base/file_look.h"
#include "media/media_reader.h"
#include "media/read_rules.h"
#include "media/tool_links.h"
#include "task/run_task.h"
#include "task/task_text.h"
#include "task/timed_run.h"
#include "vexa/held_source.h"

namespace vexa {
namespace {

// The link name for the file at `index` of a chunk; none when a link
// could not stand for it (see linkNameKeepingExtension), or when the path
// is not UTF-8: mediainfo cannot open that by its name, and a read alone
// goes through a link of its own.
std::optional<std::string> linkName(size_t index, const std::string& path) {
  if (!isValidUtf8(path)) return std::nullopt;
  char number[24];
  std::snprintf(number, sizeof number, "%06zu", index);
  return linkNameKeepingExtension(number, path);
}

// The value of a "Complete name : VALUE" line, if `line` is one.
std::optional<std::string> completeName(const std::string& line) {
  static constexpr std::string_view kKey = "Complete name";
  if (line.compare(0, kKey.size(), kKey) != 0) return std::nullopt;
  size_t colon = line.find(" : ", kKey.size());
  if (colon == std::string::npos || line.find_first_not_of(' ', kKey.size()) != colon + 1) {
    return std::nullopt;
  }
  return line.substr(colon + 3);
}

// Each file's part of a multi-file report, by its "Complete name"; none
// when the report cannot be split with certainty (a part without a name,
// a name seen twice). Files the tool said nothing about are absent.
std::optional<std::map<std::string, std::string>> splitReport(const std::string& report) {
  std::map<std::string, std::string> parts;
  std::optional<size_t> start;
  std::optional<std::string> name;
  auto close = [&](size_t end) {
    if (!start) return true;
    if (!name || parts.count(*name)) return false;
    parts[*name] = report.substr(*start, end - *start);
    return true;
  };
  size_t at = 0;
  while (at < report.size()) {
    size_t next = report.find('\n', at);
    if (next == std::string::npos) next = report.size();
    std::string line = report.substr(at, next - at);
    if (line == "General") {
      if (!close(at)) return std::nullopt;
      start = at;
      name.reset();
    } else if (start && !name) {
      name = completeName(line);
    }
    at = next + 1;
  }
  if (!close(report.size())) return std::nullopt;
  return parts;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<VXMediaRead> VXMediaBatchReader::read(const std::vector<std::string>& paths) {
  std::vector<VXMediaRead> reads;
  reads.reserve(paths.size());
  for (size_t first = 0; first < paths.size(); first += kChunkFiles) {
    size_t last = std::min(paths.size(), first + kChunkFiles);
    std::vector<VXMediaRead> chunk =
        readChunk(std::vector<std::string>(paths.begin() + first, paths.begin() + last));
    for (VXMediaRead& r : chunk) reads.push_back(std::move(r));
  }
  return reads;
}

std::vector<VXMediaRead> VXMediaBatchReader::readChunk(const std::vector<std::string>& paths) {
  std::vector<VXMediaRead> reads(paths.size());
  VXMediaReader single(definition);
  single.toolTimeLimit = toolTimeLimit;
  // Each file is opened once and the tool reads that open file, so a
  // description is always of the file whose identity it is kept under.
  auto readAlone = [&](size_t i) {
    std::string unopened;
    single.held = HeldSource::open(paths[i], HeldSourceCheck{}, &unopened);
    reads[i].info = single.readMediaInfo(paths[i]);
    reads[i].problem = single.problem;
    if (single.held) reads[i].opened = single.held->status();
    reads[i].info->held.reset();  // kept for later: it must not hold the file open
    single.held.reset();
  };

  LinkFolder folder;
  std::vector<size_t> shallow, full;
  std::vector<std::string> links(paths.size());
  std::vector<HeldSourcePtr> held(paths.size());
  std::vector<int> descriptors;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::optional<std::string> name = linkName(i, paths[i]);
    std::optional<std::string> link;
    if (name && !single.useSRT(paths[i]) && !single.useFFMPEG(paths[i])) {
      std::string unopened;
      held[i] = HeldSource::open(paths[i], HeldSourceCheck{}, &unopened, nullptr, false);
    }
    FileLook look = held[i] ? lookAtFile(held[i]->toolPath()) : FileLook{};
    if (held[i] && pathProblem(look).empty()) link = folder.link(*name, held[i]->toolPath());
    if (link) {
      links[i] = *link;
      descriptors.push_back(held[i]->descriptor());
    }
    if (!link) {
      readAlone(i);
    } else {
      (declaresStreamsUpFront(look) ? shallow : full).push_back(i);
    }
  }

  // One run over `chunk`: the files it describes get their description;
  // the others, and all when the run failed, are left for a read alone.
  auto runOver = [&](const std::vector<size_t>& chunk, bool isShallow) {
    std::vector<size_t> undescribed;
    if (chunk.empty()) return undescribed;
    std::string log = folder.path + (isShallow ? "/shallow.log" : "/full.log");
    std::vector<std::string> args = {"-f", "--Legacy"};
    if (isShallow) args.push_back("--ParseSpeed=0");
    args.push_back("--LogFile=" + log);
    for (size_t i : chunk) args.push_back(links[i]);
    VXRunTaskPtr task = VXRunTask::createTask("mediainfo", 0);
    task->passedDescriptors = descriptors;
    TimedRunResult run = runWithTimeLimit(*task, args, toolTimeLimit);
    std::optional<std::map<std::string, std::string>> parts;
    if (!run.timedOut && task->lastStatus() == 0) parts = splitReport(fileText(log));
    for (size_t i : chunk) {
      if (!parts || !parts->count(links[i])) {
        undescribed.push_back(i);
        continue;
      }
      reads[i].info = orEmpty(VXMediaReader::parseResult(decodeOutputChunk(parts->at(links[i]))));
      reads[i].info->setFullPath(paths[i]);
      reads[i].opened = held[i]->status();
    }
    return undescribed;
  };

  std::vector<size_t> alone = runOver(full, false);
  std::vector<size_t> shallowAlone = runOver(shallow, true);
  std::vector<size_t> again;
  for (size_t i : shallow) {
    if (!reads[i].info) continue;
    takeDeclaredFrameRates(held[i]->toolPath(), *reads[i].info);
    if (lacksWhatFramesTell(*reads[i].info)) again.push_back(i);
  }
  std::vector<size_t> againAlone = runOver(again, false);
  alone.insert(alone.end(), shallowAlone.begin(), shallowAlone.end());
  alone.insert(alone.end(), againAlone.begin(), againAlone.end());
  for (size_t i : alone) readAlone(i);
  return reads;
}

}  // namespace vexa
