// The error record a ConverterDelegate receives when a long operation of a
// ConverterInterface failed. A successful operation hands no record (null).
//
// Every failure reaches the delegate with a record whose `reason` a user can
// read, and the facade's errorString() returns the same text until the next
// operation of that facade starts.
//
// Thread-safety: a plain value; the record handed to a delegate call lives
// until that call returns (copy it to keep it).
#pragma once

#include <optional>
#include <string>

namespace vexa {

// Which kind of failure a record is, by domain. The numbers are part of the
// ABI (the C API hands them on unchanged): they are never reused for
// another meaning.
enum ConverterErrorCode : int {
  // Any domain.
  kErrorUnspecified = 1,
  // The conversion definition could not be loaded (vexa/alert.h); every
  // operation fails with it until a definition loads.
  kErrorNoDefinition = 2,
  // A blocking call (blockingRead, generateThumbnail) was made from inside
  // a delegate call, where it would wait for itself.
  kErrorCalledFromDelegate = 3,

  // "READ": the main file or an extra file could not be read.
  kErrorReadPath = 10,           // no such file, a folder, not readable
  kErrorReadTool = 11,           // the inspection tool is missing or cannot start
  kErrorReadNotMedia = 12,       // no audio or video stream found
  kErrorReadCopyProtected = 13,  // the file is copy protected
  kErrorReadTimedOut = 14,       // the inspection tool ran past "read.timeout"
  kErrorReadCancelled = 15,      // cancel() or shutdown() stopped it
  kErrorReadNoJob = 16,          // an extra file without a main file
  kErrorReadReplaced = 17,       // not the file the host checked (holdSource)

  // "MATCH": no plan for the destination.
  kErrorMatchNoRule = 20,      // no rule of the destination fits the file
  kErrorMatchTracks = 21,      // the chosen tracks do not fit the container
  kErrorMatchReadFailed = 22,  // the read before it failed; the reason is the read's
  kErrorMatchNoJob = 23,       // nothing has been read
  kErrorMatchCancelled = 24,   // cancel() or shutdown() stopped it
  kErrorMatchTargetSize = 25,  // the video rate or target size asked cannot be met

  // "Error": a conversion failed.
  kErrorConversionNotMatched = 30,  // no successful match before it
  kErrorConversionSetup = 31,       // no working folder or partial file could be made
  kErrorConversionTool = 32,        // a tool failed (its message is the reason)
  kErrorConversionNoOutput = 33,    // the tools wrote no output file
  kErrorConversionEmptyOutput = 34,
  kErrorConversionMove = 35,  // the finished output could not take its name

  // "ABORTED": the host cancelled the conversion (or shut the facade down).
  kErrorAborted = 40,

  // "THUMBNAIL".
  kErrorThumbnailSource = 50,  // the source cannot be read
  kErrorThumbnailFailed = 51,  // the tool ran but wrote no image
  kErrorThumbnailCancelled = 52,
};

struct ConverterError {
  // "READ", "MATCH", "THUMBNAIL", "ABORTED" or "Error" (a conversion).
  std::string domain;
  // A ConverterErrorCode of the domain (or of any domain).
  int code = kErrorUnspecified;
  // Human-readable reason; always given by the library.
  std::optional<std::string> reason;
};

}  // namespace vexa
