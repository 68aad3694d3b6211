// Describes many files with few tool runs: mediainfo is given a whole chunk
// of files and its report is split per file. Each file gets the description
// (and problem) the single-file reader would give it; a file the batch
// cannot serve (another reader, an unusual name, a run that failed or
// overran its time) is read on its own instead, so one bad file never fails
// its neighbours. Not thread-safe; one object per thread.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "definition/definition.h"
#include "media/info.h"

namespace vexa {

struct VXMediaRead {
  VXMediaInfoPtr info;  // never null
  std::string problem;  // as VXMediaReader::problem after reading the file alone
  // The file described, as it was opened for the tool (which read that
  // open file, not the path again); none when it could not be opened.
  std::optional<struct stat> opened;
};

class VXMediaBatchReader {
 public:
  // Files per tool run: big enough that the start of mediainfo is paid
  // rarely, small enough that a run that has to be redone costs little.
  static constexpr size_t kChunkFiles = 64;

  explicit VXMediaBatchReader(const VXDefinition* definition) : definition(definition) {}

  // The descriptions of `paths`, in their order. Runs mediainfo one run at
  // a time; `paths` of any length are taken kChunkFiles at a time.
  std::vector<VXMediaRead> read(const std::vector<std::string>& paths);

  const VXDefinition* definition;
  // Seconds one tool run may take, for a chunk as for a single file; 0: no
  // limit.
  double toolTimeLimit = 300;

 private:
  std::vector<VXMediaRead> readChunk(const std::vector<std::string>& paths);
};

}  // namespace vexa
