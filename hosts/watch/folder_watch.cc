#include "hosts/watch/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "hosts/batch/output_plan.h"
#include "hosts/watch/open_writers.h"

namespace vexa::hosts {
namespace fs = std::filesystem;

namespace {

// IN_CREATE also announces new subfolders, and IN_MODIFY marks a file as open again when it is
// rewritten.
constexpr uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY;

}  // namespace

FolderWatch::FolderWatch(std::vector<std::string> roots, std::chrono::milliseconds settle,
                         InputFilter filter, std::vector<std::string> ignoredFolders,
                         std::chrono::milliseconds rescanEvery)
    : roots(std::move(roots)), settle(settle), rescanEvery(rescanEvery), filter(std::move(filter)) {
  for (const std::string& folder : ignoredFolders) ignored.push_back(comparablePath(folder));
  inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify < 0) throw std::system_error(errno, std::generic_category(), "cannot watch folders");
  nextRescan = std::chrono::steady_clock::now() + rescanEvery;
  for (const std::string& root : this->roots) watchTree(root, root);
}

FolderWatch::~FolderWatch() {
  if (inotify >= 0) ::close(inotify);
}

// The added slash keeps an ignored /out from also covering /out2.
bool FolderWatch::ignoredPath(const std::string& path) const {
  std::string full = comparablePath(path);
  return std::any_of(ignored.begin(), ignored.end(), [&](const std::string& folder) {
    return full == folder || full.starts_with(folder + "/");
  });
}

// Watches `folder` and the folders below it first, then takes its files as
// they are, so nothing written in between is missed. A folder watched
// already keeps its watch.
void FolderWatch::watchTree(const std::string& root, const std::string& folder) {
  if (ignoredPath(folder)) return;
  int watch = ::inotify_add_watch(inotify, folder.c_str(), kFileEvents | IN_ONLYDIR);
  if (watch < 0) {
    problems.push_back({folder, std::string("cannot watch the folder: ") + std::strerror(errno)});
    return;
  }
  folders[watch] = {root, folder};
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::string path = entry.path().string();
    if (entry.is_symlink(error)) continue;  // a link is taken by no watch
    if (entry.is_directory(error)) {
      if (!entry.path().filename().string().starts_with(".")) watchTree(root, path);
    } else if (entry.is_regular_file(error)) {
      found(root, path);
    }
  }
  if (error) problems.push_back({folder, "cannot read the folder: " + error.message()});
}

// Reads every folder again: files whose events were lost are found, and
// those decided before are forgotten once they are gone.
void FolderWatch::rescan() {
  nextRescan = std::chrono::steady_clock::now() + rescanEvery;
  for (const std::string& root : roots) watchTree(root, root);
  struct stat info;
  std::erase_if(decided, [&](const auto& file) { return ::lstat(file.first.c_str(), &info) != 0; });
}

void FolderWatch::found(const std::string& root, const std::string& path) {
  // Seen before but never closed (made by a link, or its close event was
  // lost): complete once quiet and no writer holds it.
  if (auto known = candidates.find(path); known != candidates.end()) {
    known->second.closed = true;
    return;
  }
  auto known = decided.find(path);
  struct stat info;
  if (known != decided.end() && ::stat(path.c_str(), &info) == 0 &&
      known->second == Version{info.st_size, info.st_mtim}) {
    return;
  }
  consider(root, path, true);
}

void FolderWatch::consider(const std::string& root, const std::string& path, bool closed) {
  fs::path relative = fs::path(path).lexically_relative(root);
  if (relative.filename().string().starts_with(".") || ignoredPath(path)) return;
  if (!filter.takes(relative.string())) return;
  // Subtitles, covers and notes are never jobs: not even watched for size.
  if (kindOfExtension(path) == FileKind::Companion) return;
  auto [it, fresh] = candidates.try_emplace(path);
  Candidate& c = it->second;
  if (fresh) c.input = {path, relative.parent_path().string(), true};
  c.closed = closed;
  c.stableSince = std::chrono::steady_clock::now();
}

void FolderWatch::readEvents() {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    ssize_t n = ::read(inotify, buffer, sizeof buffer);
    if (n <= 0) return;
    for (char* at = buffer; at < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        lostEvents = true;
        continue;
      }
      auto folder = folders.find(event->wd);
      if (folder == folders.end() || event->len == 0) continue;
      const auto& [root, path] = folder->second;
      std::string file = path + "/" + event->name;
      if (event->mask & IN_ISDIR) {
        if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && event->name[0] != '.') {
          watchTree(root, file);
        }
        continue;
      }
      // Written and closed, or moved in whole: complete once its size holds.
      // Created or written to: not before it is closed.
      consider(root, file, (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0);
    }
  }
}

std::vector<BatchInput> FolderWatch::poll(std::chrono::milliseconds timeout) {
  // Look at sizes often enough to take a file soon after it has settled.
  auto wait = std::min(timeout, std::max(settle / 4, std::chrono::milliseconds(10)));
  pollfd p{inotify, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) > 0) readEvents();
  if (lostEvents) {
    lostEvents = false;
    for (const std::string& root : roots) {
      problems.push_back({root,
                          "events were lost (more changes at once than the system queues for a "
                          "watch): the folder is read again"});
    }
    rescan();
  } else if (std::chrono::steady_clock::now() >= nextRescan) {
    rescan();
  }

  auto now = std::chrono::steady_clock::now();
  std::map<std::string, FileId> quiet;  // settled: complete unless a writer holds it
  for (auto it = candidates.begin(); it != candidates.end();) {
    Candidate& c = it->second;
    struct stat info;
    // Gone again, or a link moved in: a link is taken by no watch.
    if (::lstat(it->first.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      it = candidates.erase(it);
      continue;
    }
    Version version{info.st_size, info.st_mtim};
    if (!(version == c.version)) {
      c.version = version;
      c.stableSince = now;
    }
    if (c.closed && now - c.stableSince >= settle) quiet[it->first] = {info.st_dev, info.st_ino};
    ++it;
  }
  std::set<FileId> ids;
  for (const auto& [path, id] : quiet) ids.insert(id);
  std::set<FileId> held = openForWritingElsewhere(ids);

  std::vector<BatchInput> ready;
  for (const auto& [path, id] : quiet) {
    auto it = candidates.find(path);
    if (held.contains(id)) {
      // Quiet, but a writer holds it open (paused, or another process
      // than the one that closed it): another settle time then.
      it->second.stableSince = now;
      continue;
    }
    // Its first bytes are all there now to say what it is.
    BatchInput& input = it->second.input;
    input.kind = classifyFile(path);
    if (input.kind == FileKind::Media || input.kind == FileKind::Unknown) ready.push_back(input);
    decided[path] = it->second.version;
    candidates.erase(it);
  }
  std::sort(ready.begin(), ready.end(),
            [](const BatchInput& a, const BatchInput& b) { return a.path < b.path; });
  return ready;
}

std::vector<InputNote> FolderWatch::takeProblems() {
  std::vector<InputNote> taken;
  taken.swap(problems);
  return taken;
}

}  // namespace vexa::hosts
