// A weak stand-in for the conversion driver: the direct ffmpeg path only,
// so that the job converts before the full driver is linked in. A strong
// definition elsewhere in the library takes its place at link time.
#include "conversion/conversion.h"

namespace vexa {

[[gnu::weak]] int VXConversion::convert(const std::string& outputPath) {
  if (!bMatched) {
    errorMessage = "Not matched";
    return 0;
  }
  bIntermediate = false;
  progress = 0.0;
  bForce = bForceConversion;
  toolOutput.clear();
  errorMessage.clear();
  bAbort = false;
  std::vector<std::string> args;
  if (!construct_ffmpeg_args(args, outputPath)) return 0;
  VXRunTaskPtr task = VXRunTask::createTask("ffmpeg", 0);
  return task->runWithCallback(args, this);
}

}  // namespace vexa
