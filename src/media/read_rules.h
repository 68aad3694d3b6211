// The decisions a read of one file makes before and after its tool runs,
// shared by the single-file reader and the batched one so that both describe
// a file alike.
#pragma once

#include <string>

#include "base/file_look.h"
#include "media/info.h"

namespace vexa {

// Why `look` shows no file a tool could read, "" when it is one.
std::string pathProblem(const FileLook& look);
// The file declares every stream in its header and index: a shallow
// mediainfo read describes it fully.
bool declaresStreamsUpFront(const FileLook& look);
// Fills in the video frame rates a shallow report of the Matroska file at
// `path` left out, from the file's header; anything else is left as it is.
void takeDeclaredFrameRates(const std::string& path, VXMediaInfo& info);
// A shallow report left a stream without what only its frames tell; the
// file is read again in full.
bool lacksWhatFramesTell(VXMediaInfo& info);
// The problem of a read whose tool was stopped at its time limit.
std::string timeLimitProblem(const std::string& tool, double seconds);
// `info`, or an empty description when a parser gave none.
VXMediaInfoPtr orEmpty(VXMediaInfoPtr info);

}  // namespace vexa
