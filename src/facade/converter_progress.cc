// The conversion's progress as the delegate hears it.
#include <algorithm>
#include <chrono>

#include "facade/converter_interface_impl.h"

namespace vexa {
namespace {

// A few calls a second tell a host all it can show.
constexpr auto kLeastGap = std::chrono::milliseconds(250);

}  // namespace

void ConverterInterfaceImpl::reportProgress(VXConversion& job) {
  auto now = std::chrono::steady_clock::now();
  if (now - lastProgressCall < kLeastGap) return;
  lastProgressCall = now;
  ConversionProgress progress;
  progress.fraction = std::min(1.0, job.getProgress());
  progress.framesPerSecond = job.framesPerSecond;
  progress.speed = job.speed;
  progress.bytesWritten = job.bytesWritten;
  progress.bitsPerSecond = job.bitsPerSecond;
  // Seconds of media left at the speed reached so far.
  double length = job.writtenDuration();
  if (progress.speed > 0 && length > 0) {
    progress.secondsRemaining = (1.0 - progress.fraction) * length / progress.speed;
  }
  callProgress(*delegate, *this, progress);
}

}  // namespace vexa
