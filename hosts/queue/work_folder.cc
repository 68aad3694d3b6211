/*
 * Builds the name of a split job's work folder and deletes that folder when the job is removed.
 * Deletion recognises a folder by the name pattern built here, so the two must change together.
 */
#include "hosts/queue/work_folder.h"

#include <filesystem>

namespace vexa::hosts {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWorkMark = ".vexa-chunks-";

}  // namespace

std::string chunkWorkFolder(const std::string& finalOutput, int64_t id) {
  fs::path output(finalOutput);
  return (output.parent_path() / ("." + output.stem().string() + kWorkMark + std::to_string(id)))
      .string();
}

void removeChunkWorkFolder(const std::string& folder) {
  const std::string name = fs::path(folder).filename().string();
  const size_t mark = name.rfind(kWorkMark);
  const size_t digits = mark == std::string::npos ? 0 : mark + std::string(kWorkMark).size();
  // For example ".film.vexa-chunks-7" passes, while ".film.vexa-chunks-" and
  // ".film.vexa-chunks-7b" are left alone.
  if (!name.starts_with(".") || mark == std::string::npos || digits == name.size() ||
      name.find_first_not_of("0123456789", digits) != std::string::npos) {
    return;
  }
  std::error_code error;
  // symlink_status does not follow links, so a link to a folder is not entered.
  if (!fs::is_directory(fs::symlink_status(folder, error))) return;
  // Only what is directly inside: the pieces' files and the concat list.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_directory(error)) fs::remove(entry.path(), error);
  }
  fs::remove(folder, error);
}

std::optional<JobRecord> removeJobAndWorkFolder(JobQueue& queue, int64_t id) {
  // Both records are read before the removal, which may take them away; for a piece, the folder's
  // path comes from its parent's record.
  std::optional<JobRecord> job = queue.job(id);
  std::optional<JobRecord> film = job && job->parent != 0 ? queue.job(job->parent) : job;
  if (!queue.remove(id)) return std::nullopt;
  if (film && !film->workFolder.empty()) removeChunkWorkFolder(film->workFolder);
  if (job) return job;
  JobRecord gone;  // removed between the two looks: all there is to say is its id
  gone.id = id;
  return gone;
}

}  // namespace vexa::hosts
