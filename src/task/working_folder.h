// A private folder for the working files of one conversion (named pipes, an
// intermediate movie, a pipe-mode output), so that no two conversions, in
// one process or two, ever share a path. It is made with mkdtemp (0700) and
// held under an flock for as long as its owner lives: a folder nobody holds
// was left by a killed process, and the next folder made beside it removes
// it with everything in it.
//
// Thread-safety: an object is used by one thread at a time; making and
// sweeping folders is safe from any number of threads and processes.
#pragma once

#include <memory>
#include <string>

namespace vexa {

// The prefix of the working folders of conversions in the temporary folder.
inline constexpr char kConversionFolderPrefix[] = "work-";

class WorkingFolder {
 public:
  // A new folder named `prefix` + 6 random characters inside `parent`,
  // after removing the stale ones of that prefix there. Null, with *why
  // set, when none can be made.
  // With sweep = false the stale ones are left for the caller, which swept
  // `parent` lately itself.
  static std::unique_ptr<WorkingFolder> make(const std::string& parent, const std::string& prefix,
                                             std::string* why, bool sweep = true);
  // A conversion's folder in the private temporary folder
  // (VXRunTask::tempDirectory), named kConversionFolderPrefix... .
  static std::unique_ptr<WorkingFolder> makeForConversion(std::string* why);
  // Removes the folder and everything in it (in the process that made it
  // only: a forked copy that exits leaves it to its maker).
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  WorkingFolder(std::string path, int lockFd);

  std::string path_;
  int lockFd_;
  int maker_;  // pid
};

// Removes the folders named `prefix`... in `parent` that no living process
// holds. Folders held by anyone, and everything else, are left alone.
void removeStaleWorkingFolders(const std::string& parent, const std::string& prefix);

}  // namespace vexa
