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
  bForce = bForceConversion;
  std::vector<std::string> args;
  if (!construct_ffmpeg_args(args, outputPath)) return 0;
  progress = 0.0;
  VXRunTaskPtr task = VXRunTask::createTask("ffmpeg", 0);
  return task->runWithCallback(args, this);
}

}  // namespace vexa
