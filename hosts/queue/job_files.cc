/*
 * Builds the names of a job's files, finds those files again by scanning a folder, and writes and
 * checks the notes that tie an output to its job. No list of written names is kept, so isJobFile
 * has to go on matching the layout that jobFileBase and attemptFileBase produce. A note is
 * compared as whole text: writeKeptNote renders it from the partial file before the rename, and
 * keptByJob renders it again from the final file.
 */
#include "hosts/queue/job_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace vexa::hosts {
namespace {

namespace fs = std::filesystem;

// What the note says: the job, its source as added, and the output file.
std::string noteText(const JobRecord& job, const struct stat& output) {
  std::ostringstream text;
  // Device and inode survive a rename within one filesystem but differ for another file put at the
  // same path, even one of equal size.
  text << "job " << job.id << "\nsource " << job.sourceSize << " " << job.sourceMtime << "\noutput "
       << output.st_dev << " " << output.st_ino << " " << output.st_size << "\n";
  return text.str();
}

}  // namespace

std::string jobFileBase(const std::string& finalOutput, int64_t id) {
  // Only the last extension is dropped: "/out/film.mkv" with id 12 gives ".film.vexa-job-12".
  return "." + fs::path(finalOutput).stem().string() + ".vexa-job-" + std::to_string(id);
}

std::string attemptFileBase(const std::string& finalOutput, const JobRecord& job,
                            const std::string& worker) {
  char tag[32];
  // The mask keeps the low 32 bits of the hash, so the tag ends in exactly eight hex digits and
  // fits the buffer.
  std::snprintf(tag, sizeof tag, "~%d-%08zx", job.attempts,
                std::hash<std::string>{}(worker)&0xffffffff);
  return jobFileBase(finalOutput, job.id) + tag;
}

bool isJobFile(const std::string& name, const std::string& base) {
  // With base ".film.vexa-job-1", the name ".film.vexa-job-12.mp4" passes the prefix test but has
  // '2' next, so it is refused.
  return name.starts_with(base) &&
         (name.size() == base.size() || name[base.size()] == '.' || name[base.size()] == '~');
}

void removeJobFiles(const std::string& folder, const std::string& base) {
  std::error_code error;
  // A folder that cannot be opened yields an empty iteration, so nothing is removed.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (isJobFile(entry.path().filename().string(), base)) fs::remove(entry.path(), error);
  }
}

std::string keptNotePath(const std::string& finalOutput, const std::string& attemptBase) {
  return (fs::path(finalOutput).parent_path() / (attemptBase + ".kept")).string();
}

bool writeKeptNote(const std::string& notePath, const std::string& partial, const JobRecord& job) {
  struct stat output;
  if (::stat(partial.c_str(), &output) != 0) return false;
  std::ofstream note(notePath, std::ios::trunc);
  note << noteText(job, output);
  // Closing flushes the buffer, so a write that fails late, as on a full disk, still shows in the
  // stream state returned below.
  note.close();
  return static_cast<bool>(note);
}

bool keptByJob(const std::string& finalOutput, const JobRecord& job) {
  struct stat output;
  // lstat does not follow links, so a symbolic link at the final name never counts as the job's
  // output.
  if (::lstat(finalOutput.c_str(), &output) != 0 || !S_ISREG(output.st_mode)) return false;
  const std::string expected = noteText(job, output);
  const std::string base = jobFileBase(finalOutput, job.id);
  std::error_code error;
  // A bare file name has an empty parent path, which stands for the current folder.
  fs::path folder = fs::path(finalOutput).parent_path();
  for (const fs::directory_entry& entry :
       fs::directory_iterator(folder.empty() ? "." : folder, error)) {
    std::string name = entry.path().filename().string();
    if (!isJobFile(name, base) || !name.ends_with(".kept")) continue;
    std::ifstream note(entry.path());
    std::stringstream text;
    text << note.rdbuf();
    if (text.str() == expected) return true;
  }
  return false;
}

void removeKeptNotes(const std::string& finalOutput, int64_t id) {
  const std::string base = jobFileBase(finalOutput, id);
  std::error_code error;
  fs::path folder = fs::path(finalOutput).parent_path();
  for (const fs::directory_entry& entry :
       fs::directory_iterator(folder.empty() ? "." : folder, error)) {
    std::string name = entry.path().filename().string();
    if (isJobFile(name, base) && name.ends_with(".kept")) fs::remove(entry.path(), error);
  }
}

}  // namespace vexa::hosts
