// The one place the library calls into a host's delegate. Whatever the
// delegate throws stays on the host's side of the boundary: it is caught
// and logged, and the operation ends as if the call had returned. While a
// call runs, its thread is marked, so that a blocking call the delegate
// makes into the library fails at once instead of waiting for itself.
//
// Thread-safety: calls may come from any thread; the mark is per thread.
#pragma once

#include "vexa/converter_delegate.h"

namespace vexa {

enum class DelegateMethod { kRead, kMatch, kConversion, kThumbnail, kExtraFile };

// Calls the delegate method for `call` (`index` for kExtraFile).
void callDelegate(ConverterDelegate& delegate, ConverterInterface& facade, DelegateMethod call,
                  const ConverterError* error, int index = -1);

// Calls progressed() the same way.
void callProgress(ConverterDelegate& delegate, ConverterInterface& facade,
                  const ConversionProgress& progress);

// True while this thread is inside a delegate call.
bool insideDelegateCall();

}  // namespace vexa
