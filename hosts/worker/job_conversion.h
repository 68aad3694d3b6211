// One job's conversion as the worker drives it: planned (the source read
// and matched, which names the output), then converted under a name the
// worker chooses. The host that knows how a job's recorded options parse
// makes it; the worker only sequences it, so every host that runs jobs
// shares one loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hosts/batch/output_plan.h"
#include "hosts/chunks/split_decision.h"
#include "hosts/queue/job_queue.h"
#include "vexa/converter_interface.h"

namespace vexa::hosts {

class JobConversion {
 public:
  virtual ~JobConversion() = default;
  // What to do when the output exists already (the job's options).
  virtual ExistingOutput existing() const = 0;
  // Reads and matches the source; false with reason() set when either
  // fails. Afterwards planned() names the output and folder() where it goes.
  virtual bool plan() = 0;
  virtual std::string planned() const = 0;
  virtual std::string folder() const = 0;
  // The facade converting the job: its progress and, from any thread, its
  // cancel. Set once plan() succeeded.
  virtual std::shared_ptr<ConverterInterface> facade() const = 0;
  // Converts into folder() under the name `base`; false with reason() set,
  // and interrupted() when the conversion was cancelled.
  virtual bool convert(const std::string& base) = 0;
  virtual std::string output() const = 0;  // the file written
  virtual bool interrupted() const = 0;
  virtual std::string reason() const = 0;
  // The library's ConverterErrorCode of the failure reason() tells; 0 when
  // the library did not say (failsEveryTime sorts the codes).
  virtual int failureCode() const { return 0; }
  // True when plan() failed because the host refused the job's own
  // options (a start past the end of the source): a retry is refused too.
  virtual bool refused() const { return false; }
  // How fast the conversion goes, as the engine last told; zeros while it
  // has not. From any thread.
  virtual JobPace pace() const { return {}; }
  // The engine's last progress report (output size, bit rate, fps); zeros
  // while it has not told. From any thread.
  virtual ConversionProgress lastProgress() const { return {}; }
  // The file the source must be when it is read, as the worker checked
  // it: held open from the read on, so every tool reads that file
  // (ConverterInterface::holdSource). Set before plan().
  virtual void holdSource(const SourceIdentity& identity) {}
  // Calls `listener` with each of the engine's progress reports as it
  // comes, on the engine's thread (set before convert()). A conversion
  // that cannot tell them one by one ignores it.
  virtual void onProgress(std::function<void(const ConversionProgress&)> listener) {}
  // The files besides the source that the job's options read (--add).
  virtual std::vector<std::string> readFiles() const { return {}; }
  // How many chunks of a film could encode at once across the workers,
  // for --chunks auto; 0 when any number may (the film is split already).
  // Set before plan().
  virtual void setChunkSlots(int slots) {}
  // How plan() cut the video into chunks; null when the job converts whole.
  // The worker then runs the pieces as jobs of their own and never calls
  // convert().
  virtual const SplitDecision* split() const { return nullptr; }
};

// The conversion of `job` as this machine sees its paths; none with `error`
// set when the job's options no longer parse.
using MakeJobConversion =
    std::function<std::unique_ptr<JobConversion>(const JobRecord& job, std::string& error)>;

}  // namespace vexa::hosts
