#include "hosts/watch/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "hosts/batch/output_plan.h"
#include "hosts/watch/open_writers.h"

namespace vexa::hosts {
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY;

}  // namespace

FolderWatch::FolderWatch(std::vector<std::string> roots, std::chrono::milliseconds settle,
                         InputFilter filter, std::vector<std::string> ignoredFolders)
    : settle(settle), filter(std::move(filter)) {
  for (const std::string& folder : ignoredFolders) ignored.push_back(comparablePath(folder));
  inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify < 0) throw std::system_error(errno, std::generic_category(), "cannot watch folders");
  for (const std::string& root : roots) watchTree(root, root);
}

FolderWatch::~FolderWatch() {
  if (inotify >= 0) ::close(inotify);
}

bool FolderWatch::ignoredPath(const std::string& path) const {
  std::string full = comparablePath(path);
  return std::any_of(ignored.begin(), ignored.end(), [&](const std::string& folder) {
    return full == folder || full.starts_with(folder + "/");
  });
}

// Watches `folder` and the folders below it first, then takes its files as
// they are, so nothing written in between is missed.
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
      consider(root, path, true);
    }
  }
  if (error) problems.push_back({folder, "cannot read the folder: " + error.message()});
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
  std::vector<BatchInput> ready;
  auto now = std::chrono::steady_clock::now();
  for (auto it = candidates.begin(); it != candidates.end();) {
    Candidate& c = it->second;
    struct stat info;
    if (::stat(it->first.c_str(), &info) != 0) {
      it = candidates.erase(it);  // gone again
      continue;
    }
    if (info.st_size != c.size || info.st_mtim.tv_sec != c.mtime.tv_sec ||
        info.st_mtim.tv_nsec != c.mtime.tv_nsec) {
      c.size = info.st_size;
      c.mtime = info.st_mtim;
      c.stableSince = now;
    }
    if (c.closed && now - c.stableSince >= settle) {
      // Quiet, but a writer may still hold it open (paused, or another
      // process than the one that closed it): another settle time then.
      if (openForWritingElsewhere(info.st_dev, info.st_ino)) {
        c.stableSince = now;
        ++it;
        continue;
      }
      // Its first bytes are all there now to say what it is.
      c.input.kind = classifyFile(it->first);
      if (c.input.kind == FileKind::Media || c.input.kind == FileKind::Unknown) {
        ready.push_back(c.input);
      }
      it = candidates.erase(it);
      continue;
    }
    ++it;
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
