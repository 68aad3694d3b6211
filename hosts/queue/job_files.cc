#include "hosts/queue/job_files.h"

#include <filesystem>

namespace vexa::hosts {

namespace fs = std::filesystem;

std::string jobFileBase(const std::string& finalOutput, int64_t id) {
  return "." + fs::path(finalOutput).stem().string() + ".vexa-job-" + std::to_string(id);
}

bool isJobFile(const std::string& name, const std::string& base) {
  return name.starts_with(base) && (name.size() == base.size() || name[base.size()] == '.');
}

void removeJobFiles(const std::string& folder, const std::string& base) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (isJobFile(entry.path().filename().string(), base)) fs::remove(entry.path(), error);
  }
}

}  // namespace vexa::hosts
