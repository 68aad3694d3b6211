// How the files of a batch are doing, as the hosts that run batches (the
// convert command, the queue worker) report it to whoever shows it: the
// files converting now, the tally so far, and how one file ended.
#pragma once

#include <cstdint>
#include <string>

#include "vexa/converter_delegate.h"

namespace vexa::hosts {

struct RunningFile {
  std::string source;
  double fraction = 0.0;  // 0..1
  double elapsed = 0.0;   // seconds since its conversion started
  double speed = 0.0;     // times realtime; 0 when unknown
  // The engine's figures of the output so far; 0 when it has not told.
  double framesPerSecond = 0.0;
  int64_t bytesWritten = 0;
  double bitsPerSecond = 0.0;

  void addFigures(const ConversionProgress& p) {
    framesPerSecond = p.framesPerSecond;
    bytesWritten = p.bytesWritten;
    bitsPerSecond = p.bitsPerSecond;
  }
};

struct BatchTally {
  int done = 0, failed = 0, skipped = 0, left = 0;  // left: not started yet
};

// How one file of the batch ended.
struct FileOutcome {
  std::string source, output;
  // "done", "failed", "skipped", "interrupted"; a queue's job also
  // "retrying" (this attempt failed; the job waits for another)
  std::string status;
  std::string reason;         // for failed and skipped
  std::string subject = "-";  // the file the reason is about when not `source`; "" for none
  double seconds = 0.0;
  int64_t inputBytes = 0, outputBytes = 0;
};

}  // namespace vexa::hosts
