// What a host implements to learn that a long operation of a
// ConverterInterface has ended. Every call receives the facade first, so one
// delegate can serve many facades, and an error record or null for success.
//
// Thread-safety: calls arrive on the operation's background thread (on the
// caller's thread for blockingRead, generateThumbnail and a conversion
// refused because nothing was matched), never marshalled to a main thread;
// calls for different facades may arrive at the same time. A read or match
// keeps its process-wide admission until its delegate call has returned.
#pragma once

#include "vexa/converter_error.h"
#include "vexa/export.h"

namespace vexa {

class ConverterInterface;

class VEXA_EXPORT ConverterDelegate {
 public:
  virtual ~ConverterDelegate();

  // The read of the main file has built the job (also when it failed).
  virtual void finishedReadWithError(ConverterInterface& converter,
                                     const ConverterError* error) = 0;
  // A match that does not go on to a conversion, or any failed match.
  virtual void finishedMatchWithError(ConverterInterface& converter,
                                      const ConverterError* error) = 0;
  // The end of a conversion, or a conversion refused because the job is
  // not matched.
  virtual void finishedConversionWithError(ConverterInterface& converter,
                                           const ConverterError* error) = 0;
  // Optional: a thumbnail has been made (or not). Default: dropped.
  virtual void finishedThumbnailWithError(ConverterInterface& converter,
                                          const ConverterError* error);
  // Optional: an extra file has been read and added at `index`. Default:
  // dropped.
  virtual void finishedReadExtraFile(ConverterInterface& converter, int index,
                                     const ConverterError* error);
};

}  // namespace vexa
