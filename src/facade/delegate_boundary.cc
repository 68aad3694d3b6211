/*
 * Both entry points hand a lambda to guarded, which raises a per-thread counter, runs the call,
 * logs anything thrown under the method's name and lowers the counter again. insideDelegateCall
 * only reads that counter, so its answer holds for the asking thread alone.
 */
#include "facade/delegate_boundary.h"

#include <exception>

#include "base/diagnostics.h"

namespace vexa {
namespace {

// A count rather than a flag: a delegate call that leads to another on the same thread takes it
// through 1, 2, 1, 0, so the thread still counts as inside when the inner call returns.
thread_local int tDelegateDepth = 0;

const char* methodName(DelegateMethod call) {
  switch (call) {
    case DelegateMethod::kRead:
      return "finishedReadWithError";
    case DelegateMethod::kMatch:
      return "finishedMatchWithError";
    case DelegateMethod::kConversion:
      return "finishedConversionWithError";
    case DelegateMethod::kThumbnail:
      return "finishedThumbnailWithError";
    case DelegateMethod::kExtraFile:
      return "finishedReadExtraFile";
  }
  return "?";
}

template <typename Call>
void guarded(const char* method, Call call) {
  ++tDelegateDepth;
  try {
    call();
  } catch (const std::exception& e) {
    logWarning(
        "the host's delegate threw from %s (%s); the library carries on as if it had "
        "returned: catch it in the delegate",
        method, e.what());
  } catch (...) {
    logWarning(
        "the host's delegate threw from %s; the library carries on as if it had "
        "returned: catch it in the delegate",
        method);
  }
  // Reached after a normal return and after either handler, since neither rethrows. An early
  // return or a rethrow added above would leave the thread marked for good.
  --tDelegateDepth;
}

}  // namespace

void callDelegate(ConverterDelegate& delegate, ConverterInterface& facade, DelegateMethod call,
                  const ConverterError* error, int index) {
  // The switch must stay in step with methodName, which supplies the name for the log. `index`
  // reaches only kExtraFile.
  guarded(methodName(call), [&] {
    switch (call) {
      case DelegateMethod::kRead:
        delegate.finishedReadWithError(facade, error);
        break;
      case DelegateMethod::kMatch:
        delegate.finishedMatchWithError(facade, error);
        break;
      case DelegateMethod::kConversion:
        delegate.finishedConversionWithError(facade, error);
        break;
      case DelegateMethod::kThumbnail:
        delegate.finishedThumbnailWithError(facade, error);
        break;
      case DelegateMethod::kExtraFile:
        delegate.finishedReadExtraFile(facade, index, error);
        break;
    }
  });
}

void callProgress(ConverterDelegate& delegate, ConverterInterface& facade,
                  const ConversionProgress& progress) {
  guarded("progressed", [&] { delegate.progressed(facade, progress); });
}

bool insideDelegateCall() { return tDelegateDepth > 0; }

}  // namespace vexa
