/*
 * Sleeps until the kernel reports a change to one of three file names in a folder. The constructor
 * sets up the watch, wait() polls it beside the caller's interrupt, and drain() empties the queued
 * events and tells whether one matters. They share fd, where -1 means no watch.
 */
#include "hosts/queue/queue_file_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vexa::hosts {

QueueFileWatch::QueueFileWatch(const std::string& path) {
  std::filesystem::path file(path);
  std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
  std::string name = file.filename().string();
  // Events carry bare file names, so data/jobs.db is matched as jobs.db, without its folder.
  names[0] = name;
  names[1] = name + "-wal";
  names[2] = name + "-journal";
  fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return;
  // A write shows as IN_MODIFY; a log made anew, or a file put in place by
  // a rename, as IN_CREATE or IN_MOVED_TO.
  if (::inotify_add_watch(fd, folder.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0) {
    ::close(fd);
    fd = -1;
  }
}

QueueFileWatch::~QueueFileWatch() {
  if (fd >= 0) ::close(fd);
}

bool QueueFileWatch::drain() {
  bool ours = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The descriptor does not block, so an emptied queue ends the loop here. Stopping at the first
    // match would leave old events to wake the next wait().
    if (n <= 0) return ours;
    for (char* at = buffer; at < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      // Events lost to a full queue may have been any of ours.
      if (event->mask & IN_Q_OVERFLOW) ours = true;
      if (event->len > 0) {
        const char* name = event->name;
        ours = ours || std::find(std::begin(names), std::end(names), name) != std::end(names);
      }
      at += sizeof(inotify_event) + event->len;
    }
  }
}

void QueueFileWatch::wait(std::chrono::milliseconds timeout, int interrupt) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fds[2] = {{interrupt, POLLIN, 0}, {fd, POLLIN, 0}};
    // poll() skips negative descriptors, so a missing watch or interrupt needs no special case.
    // The cap, about 12 days, keeps the cast within int.
    int ready = ::poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[0].revents != 0) return;
    if (fds[1].revents != 0 && drain()) return;
  }
}

}  // namespace vexa::hosts
