#include "cli/read_ahead_feed.h"

#include <algorithm>

#include "vexa/read_ahead.h"

namespace vexa::cli {
namespace {

// Groups grow fourfold up to the files one inspection run takes.
constexpr size_t kFirstGroup = 1, kGrowth = 4, kLargestGroup = 64;
// How far reading runs ahead of the files waited for: a group in reading
// while the one before it is planned.
constexpr size_t kAhead = 2 * kLargestGroup;

}  // namespace

ReadAheadFeed::ReadAheadFeed(std::vector<std::string> paths)
    : paths(std::move(paths)), thread([this] { run(); }) {}

ReadAheadFeed::~ReadAheadFeed() {
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
  }
  asked.notify_all();
  thread.join();
}

void ReadAheadFeed::waitFor(size_t index) {
  std::unique_lock<std::mutex> guard(lock);
  if (index + 1 > wanted) {
    wanted = index + 1;
    asked.notify_all();
  }
  progressed.wait(guard, [&] { return readUpTo > index; });
}

void ReadAheadFeed::run() {
  size_t group = kFirstGroup;
  for (size_t at = 0; at < paths.size(); group = std::min(group * kGrowth, kLargestGroup)) {
    {
      std::unique_lock<std::mutex> guard(lock);
      asked.wait(guard, [&] { return stopping || at < wanted + kAhead; });
      if (stopping) break;
    }
    size_t end = std::min(paths.size(), at + group);
    readAhead(std::vector<std::string>(paths.begin() + at, paths.begin() + end));
    at = end;
    std::lock_guard<std::mutex> guard(lock);
    readUpTo = at;
    progressed.notify_all();
  }
  std::lock_guard<std::mutex> guard(lock);
  readUpTo = paths.size();  // the files not read now are read by their plans
  progressed.notify_all();
}

}  // namespace vexa::cli
