// The files a batch converts, from the files and folders named on the
// command line: folders are walked recursively, and each file found keeps
// its place in the tree so its output can mirror it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "hosts/batch/file_kind.h"

namespace vexa::hosts {

struct BatchInput {
  std::string path;         // to open
  std::string subfolder;    // of the output folder that mirrors the tree; "" for a named file
  bool fromFolder = false;  // found by a walk: a file no reader takes is skipped, not failed
  // Found by a walk: Media (a failure when it cannot be read) or Unknown
  // (skipped when no reader takes it). Named files are Unknown: named
  // alone, any file is read.
  FileKind kind = FileKind::Unknown;
  // The file the walk found (a link's target): device and inode, 0 for a
  // named file. Checked again before the file is read (sourceSwapped).
  dev_t device = 0;
  ino_t inode = 0;
};

// Why `input` must not be read now: its path leads to another file than the
// walk found, because it was replaced since (perhaps by a link out of the
// folder). None when it is the file found, or the walk recorded nothing.
// A swap between this check and a tool's open is not seen.
std::optional<std::string> sourceSwapped(const BatchInput& input);

// A path the walk left out or could not read, and why.
struct InputNote {
  std::string path, reason;
};

struct InputList {
  std::vector<BatchInput> inputs;
  std::vector<InputNote> skipped;       // left out on purpose (a link out of the tree)
  std::vector<InputNote> problems;      // could not be read: the batch fails for them
  std::vector<std::string> companions;  // subtitles, images, notes beside the media: not inputs
  std::vector<std::string> notMedia;    // no reader takes them, known without reading them
};

// Which walked files are taken: those matching any include pattern (all
// when there is none) and no exclude pattern. A pattern is a shell glob
// matched against the file's name and against its path below the walked
// folder ("*.mov", "season1/*").
struct InputFilter {
  std::vector<std::string> include, exclude;
  bool takes(const std::string& relativePath) const;
};

// Named files come as given (the filter does not apply to them); folders
// add their media files in path order, each file's kind decided from its
// name and first bytes (classifyFile) before any reader runs. A symbolic link is followed only when
// its target lies inside the walked folder; links to folders are never walked.
// Folders among `outputFolders` (where the batch writes) are not walked,
// so that a second run does not take the first one's outputs for inputs.
InputList collectInputs(const std::vector<std::string>& arguments, const InputFilter& filter,
                        const std::vector<std::string>& outputFolders = {});

}  // namespace vexa::hosts
