#include "hosts/worker/lasting_failure.h"

#include "vexa/converter_error.h"

namespace vexa::hosts {

bool failsEveryTime(int code) {
  switch (code) {
    case kErrorReadNotMedia:
    case kErrorReadCopyProtected:
    case kErrorMatchNoRule:
    case kErrorMatchTracks:
    case kErrorMatchTargetSize:
      return true;
    default:
      // A read, match or conversion asked out of order (kErrorReadNoJob,
      // kErrorMatchNoJob, kErrorConversionNotMatched) is the host's fault
      // and not the job's: it is retried like any other.
      return false;
  }
}

}  // namespace vexa::hosts
