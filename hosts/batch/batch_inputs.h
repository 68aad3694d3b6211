// The files a batch converts, from the files and folders named on the
// command line: folders are walked recursively, and each file found keeps
// its place in the tree so its output can mirror it.
#pragma once

#include <string>
#include <vector>

namespace vexa::hosts {

struct BatchInput {
  std::string path;         // to open
  std::string subfolder;    // of the output folder that mirrors the tree; "" for a named file
  bool fromFolder = false;  // found by a walk: a file no reader takes is skipped, not failed
};

// A path the walk left out or could not read, and why.
struct InputNote {
  std::string path, reason;
};

struct InputList {
  std::vector<BatchInput> inputs;
  std::vector<InputNote> skipped;   // left out on purpose (a link out of the tree)
  std::vector<InputNote> problems;  // could not be read: the batch fails for them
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
// add their files in path order. A symbolic link is followed only when its
// target lies inside the walked folder; links to folders are never walked.
InputList collectInputs(const std::vector<std::string>& arguments, const InputFilter& filter);

}  // namespace vexa::hosts
