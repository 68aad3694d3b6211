#include "vexa/partial_output.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "base/rename_no_replace.h"
#include "facade/output_naming.h"
#include "task/working_folder.h"

namespace vexa {
namespace {

// create() and removeStalePartialOutputs() must use the same prefix, or the clean-up would not
// find the folders that create() made.
constexpr char kPrefix[] = ".vexa-";

// A sweep reads the whole output folder, which a batch fills with its
// outputs: sweeping before each of N outputs read N² entries. Once per
// folder in a while is enough, since what it removes was left by a process
// killed before; a host that runs for days still sweeps now and then.
constexpr auto kSweepAgainAfter = std::chrono::minutes(5);

// True when this process has not swept `folder` within kSweepAgainAfter;
// it then counts as swept from now.
bool sweepDue(const std::string& folder) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::chrono::steady_clock::time_point> swept;
  auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> guard(mutex);
  auto [at, added] = swept.try_emplace(folder, now);
  if (added) return true;
  if (now - at->second < kSweepAgainAfter) return false;
  at->second = now;
  return true;
}

}  // namespace

struct PartialOutput::Impl {
  std::unique_ptr<WorkingFolder> folder;
  std::string path;
  std::string finalPath;
};

PartialOutput::PartialOutput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PartialOutput::~PartialOutput() = default;

std::unique_ptr<PartialOutput> PartialOutput::create(const std::string& folder,
                                                     const std::string& name, std::string* why) {
  auto impl = std::make_unique<Impl>();
  impl->folder = WorkingFolder::make(folder, kPrefix, why, sweepDue(folder));
  if (!impl->folder) return nullptr;
  impl->path = impl->folder->file(name);
  impl->finalPath = joinPath(folder, name);
  return std::unique_ptr<PartialOutput>(new PartialOutput(std::move(impl)));
}

const std::string& PartialOutput::path() const { return impl_->path; }

const std::string& PartialOutput::finalPath() const { return impl_->finalPath; }

bool PartialOutput::commit(bool replace) {
  const char* from = impl_->path.c_str();
  const char* to = impl_->finalPath.c_str();
  return (replace ? std::rename(from, to) : renameNoReplace(from, to)) == 0;
}

void removeStalePartialOutputs(const std::string& folder) {
  if (sweepDue(folder)) removeStaleWorkingFolders(folder, kPrefix);
}

}  // namespace vexa
