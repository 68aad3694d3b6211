// What a host implements to learn that a long operation of a
// ConverterInterface has ended. Every call receives the facade first, so one
// delegate can serve many facades, and an error record or null for success.
//
// Errors: every failure reaches the delegate with a record whose reason a
// user can read (see vexa/converter_error.h); errorString() then returns the
// same text until the facade's next operation.
//
// Thread-safety: calls arrive on the operation's background thread (on the
// caller's thread for blockingRead, generateThumbnail and a conversion
// refused because nothing was matched), never marshalled to a main thread;
// calls for different facades may arrive at the same time. A read or match
// keeps its process-wide admission until its delegate call has returned.
//
// Inside a delegate call a host may start operations (startRead,
// startMatch ...), cancel and query, but not make a blocking call
// (blockingRead, generateThumbnail): that call fails at once with
// kErrorCalledFromDelegate, as it would otherwise wait for itself.
//
// A delegate method that throws does not end the process: the library
// catches it at the call, logs a warning and goes on as if it had returned.
#pragma once

#include <cstdint>

#include "vexa/converter_error.h"
#include "vexa/export.h"

namespace vexa {

class ConverterInterface;

// How far a running conversion is. Values the tool has not told yet are 0.
struct ConversionProgress {
  double fraction = 0;          // 0..1 of the whole conversion
  double framesPerSecond = 0;   // frames encoded per second of wall time
  double speed = 0;             // seconds of media per second of wall time
  double secondsRemaining = 0;  // estimated wall time left; 0 when unknown
  int64_t bytesWritten = 0;     // of the output so far
  double bitsPerSecond = 0;     // of the output so far, per second of media
};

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
  // Optional: a conversion moved on, at most a few calls a second, on the
  // conversion's thread, before its finishedConversionWithError. Default:
  // dropped (getProgress() polls the same fraction).
  virtual void progressed(ConverterInterface& converter, const ConversionProgress& progress);
};

}  // namespace vexa
