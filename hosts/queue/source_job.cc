/*
 * Fills a copy of a model job from one stat of the path, so the type check, size and time come
 * from the same look.
 */
#include "hosts/queue/source_job.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vexa::hosts {
namespace {

// Normalizes the text alone: /a/b/../c becomes /a/c even when b is a symbolic link.
std::string absolute(const std::string& path) {
  std::error_code error;
  return std::filesystem::absolute(path, error).lexically_normal().string();
}

}  // namespace

std::optional<JobRecord> sourceJob(const JobRecord& model, const std::string& path,
                                   const std::string& outputFolder, std::string& problem) {
  struct stat info;
  bool found = ::stat(path.c_str(), &info) == 0;
  if (!found || !S_ISREG(info.st_mode)) {
    problem = found ? "not a regular file" : std::strerror(errno);
    return std::nullopt;
  }
  JobRecord job = model;
  job.source = absolute(path);
  job.outputFolder = outputFolder.empty() ? "" : absolute(outputFolder);
  job.sourceSize = info.st_size;
  // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005. The cast makes the product 64-bit.
  job.sourceMtime = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return job;
}

}  // namespace vexa::hosts
