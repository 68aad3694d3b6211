// The steps of the conversion driver that its paths share: running one tool
// with the job as its callback, judging its status, making the run's
// working folder, and the video encode in passes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "task/working_folder.h"

namespace vexa {

// Runs `tool` with args and the job as callback; the tool's status.
int runTool(VXConversion& job, const char* tool, const std::vector<std::string>& args);
// A tool that cannot start says why (errorMessage, when none is set yet).
void failOnLaunch(VXConversion& job, const VXRunTask& task);
// A tool that exits non-zero, or dies by a signal, has failed however far
// its progress got: the file it leaves may lack its end (an mp4 without its
// index) or be cut short. Its own error text, when it gave one, says why.
void failOnStatus(VXConversion& job, const char* tool, int status);
// The private folder of this run's working files, removed with them when
// the run ends; null, with errorMessage set, when none can be made.
std::unique_ptr<WorkingFolder> makeWorkingFolder(VXConversion& job);

// The names of the two-pass working files in that folder: the first pass's
// statistics (the encoder adds its own endings) and a trial output.
inline constexpr char kPassLogName[] = "VexaPass";
inline constexpr char kTrialName[] = "VexaTrial";

// The direct conversion of a job with a video rate (job.videoRate > 0): a
// first pass of the picture alone, then the whole output; for a target
// size, the output again at a corrected rate when it missed the size.
// Statistics and trial output stay in `folder`. The last tool's status.
int convertInPasses(VXConversion& job, const std::string& outputPath, const WorkingFolder& folder);

// One piece of a smart cut: its working file's name, the ffmpeg arguments
// that write it, its length in seconds (-1: the last, to its end), its
// frames (0 when not known), and whether they are encoded again.
struct VXCutPiece {
  std::string name;
  std::vector<std::string> args;
  double length = -1;
  int frames = 0;
  bool encoded = false;
};
inline constexpr char kPieceListName[] = "VexaPieces.txt";
// The pieces of the last build's smart cut (job.bSmartCut), each written to
// place(its name).
std::vector<VXCutPiece> smartCutPieces(VXConversion& job,
                                       const std::function<std::string(const std::string&)>& place);
// The concat demuxer's list that joins `pieces`, found at place(name).
std::string smartCutList(const std::vector<VXCutPiece>& pieces,
                         const std::function<std::string(const std::string&)>& place);

// The direct conversion of a plan that cuts its copied video smartly
// (job.bSmartCut): the pieces into `folder`, then the output with the
// video read from them.
int convertSmartCut(VXConversion& job, const std::string& outputPath, const WorkingFolder& folder);

}  // namespace vexa
