// The working files of a conversion in the private temporary folder: their
// names, the named pipe between an ffmpeg writer and an encoder, and the
// release of a tool blocked opening that pipe.
#pragma once

#include <string>
#include <utility>

namespace vexa {

// The three back-end paths that make working files; each has its own
// process-wide counter.
enum class WorkingFileUse { kCoreAudio, kTtaenc, kIntermediate };

// "/<dir>/VexaWorkingFile<n>-<seconds since the epoch>.<ext>": ext "wav" for
// the piped paths, "mov" for the intermediate movie. Takes the next number
// of the use's counter (starting at 1, atomic, used whether or not the run
// then succeeds).
std::string nextWorkingFileName(WorkingFileUse use, const std::string& directory);

// Removes whatever is at path, then makes a named pipe there that only its
// owner may read and write. "" on success, otherwise why not.
std::string makeNamedPipe(const std::string& path);

// Removes the file at path, if any.
void removeWorkingFile(const std::string& path);

// Removes its working file when it goes out of scope, however the run ends.
class ScopedWorkingFile {
 public:
  explicit ScopedWorkingFile(std::string path) : path_(std::move(path)) {}
  ~ScopedWorkingFile() { removeWorkingFile(path_); }
  ScopedWorkingFile(const ScopedWorkingFile&) = delete;
  ScopedWorkingFile& operator=(const ScopedWorkingFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A tool blocked opening the pipe at path waits for the other end. Opening
// that other end without blocking and closing it at once lets the open
// return: a writer then sees a broken pipe, a reader the end of its input.
// Does nothing when nobody waits.
void releaseBlockedWriter(const std::string& pipePath);
void releaseBlockedReader(const std::string& pipePath);

}  // namespace vexa
