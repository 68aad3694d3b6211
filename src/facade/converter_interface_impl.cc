// Lifecycle, status, host properties and the read operations of the facade.
#include "facade/converter_interface_impl.h"

#include <unistd.h>

#include "base/diagnostics.h"
#include "facade/definition_loader.h"
#include "facade/known_reads.h"
#include "facade/shutdown_at_exit.h"
#include "facade/throttle.h"
#include "media/media_reader.h"
#include "vexa/held_source.h"
#include "vexa/preferences.h"

namespace vexa {

// Supplies do-nothing defaults for some delegate calls, then runs the facade's operations that
// read media files. A read starts in startRead(), blockingRead() or addExtraFile(), gets a
// description and perhaps an error from readSource(), and ends with a delegate call made through
// finish(). A main read replaces the conversion job, while an extra read adds to the current one.
// A read that needs a tool first takes a turn from readThrottle(), which must be given back
// exactly once. OperationScope counts running operations, so that shutdown() can cancel them and
// wait for their end.
ConverterDelegate::~ConverterDelegate() = default;
void ConverterDelegate::finishedThumbnailWithError(ConverterInterface&, const ConverterError*) {}
void ConverterDelegate::finishedReadExtraFile(ConverterInterface&, int, const ConverterError*) {}
void ConverterDelegate::progressed(ConverterInterface&, const ConversionProgress&) {}

ConverterInterface::~ConverterInterface() = default;

std::shared_ptr<ConverterInterface> ConverterInterface::create(
    std::shared_ptr<ConverterDelegate> delegate) {
  // Background operations call shared_from_this(), so the facade has to be owned by a shared_ptr
  // from the start.
  auto facade = std::make_shared<ConverterInterfaceImpl>(std::move(delegate));
  shutDownAtExit(facade);
  return facade;
}

// cd may be null here; definitionProblem() tries again at each read until a definition loads.
ConverterInterfaceImpl::ConverterInterfaceImpl(std::shared_ptr<ConverterDelegate> d)
    : delegate(std::move(d)), cd(loadedDefinition()) {}

// Nothing runs any more (every operation holds the facade): what is left
// to do is removing what a conversion left behind.
ConverterInterfaceImpl::~ConverterInterfaceImpl() { removeLeftovers(); }

int ConverterInterfaceImpl::getStatus() {
  std::lock_guard<std::mutex> guard(lock);
  return nStatus;
}

void ConverterInterfaceImpl::setStatus(int status) {
  // The job is fetched before the status lock is taken, because fetching it takes the job holder's
  // lock and the two are not to be nested.
  std::shared_ptr<VXConversion> job = conversion();
  std::lock_guard<std::mutex> guard(lock);
  nStatus = status;
  if (status != 5 && job) job->resetProgress();
}

// The facade's own failure text wins; the job's message is used only when that text is empty. The
// inner block releases the status lock before conversion() takes the other one.
std::string ConverterInterfaceImpl::errorString() {
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!failureText.empty()) return failureText;
  }
  std::shared_ptr<VXConversion> job = conversion();
  return job ? job->errorMessage : "";
}

std::string ConverterInterfaceImpl::logString() {
  std::shared_ptr<VXConversion> job = conversion();
  return job ? job->toolOutput : "";
}

// The pointer is an atomic shared_ptr, so host threads may get and set it without the facade's
// lock.
std::shared_ptr<void> ConverterInterfaceImpl::userInfo() { return userInfo_.load(); }

void ConverterInterfaceImpl::setUserInfo(std::shared_ptr<void> info) {
  userInfo_.store(std::move(info));
}

// File 0 of the job is the main file. Null before the first read.
VXMediaInfoPtr ConverterInterfaceImpl::mainSource() const {
  std::shared_ptr<VXConversion> job = conversion();
  return job ? job->movieInfo(0) : nullptr;
}

std::shared_ptr<const HeldSource> ConverterInterfaceImpl::heldSource() const {
  VXMediaInfoPtr source = mainSource();
  return source ? source->held : nullptr;
}

// --- Operations and their ends ------------------------------------------

namespace {

// The facade whose operation runs on this thread, if any.
thread_local const ConverterInterfaceImpl* tOperationOf = nullptr;

}  // namespace

// Counts the operation but does not mark the thread, since a background operation is counted on
// the host's thread and marked on its own. Counting on the new thread instead would let a
// shutdown() right after startRead() see zero and not wait.
ConverterInterfaceImpl::OperationScope::OperationScope(ConverterInterfaceImpl& f) : facade(f) {
  std::lock_guard<std::mutex> guard(facade.runningLock);
  ++facade.nRunning;
}

ConverterInterfaceImpl::OperationScope::~OperationScope() {
  // A scope that was never entered must leave the mark of the thread destroying it alone.
  if (entered) tOperationOf = outer;
  std::lock_guard<std::mutex> guard(facade.runningLock);
  --facade.nRunning;
  facade.runningChanged.notify_all();
}

void ConverterInterfaceImpl::OperationScope::enter() {
  outer = tOperationOf;
  tOperationOf = &facade;
  entered = true;
}

bool ConverterInterfaceImpl::runsOnThisThread() const { return tOperationOf == this; }

// Must run before the operation's thread starts: a cancel made after startRead() returns would
// otherwise be wiped out by this reset.
void ConverterInterfaceImpl::beginOperation() {
  {
    std::lock_guard<std::mutex> guard(lock);
    failureText.clear();
  }
  readControl.reset();
}

// The text is stored before the delegate is called, so errorString() already gives it there. The
// lock is released first, as a delegate asking for the status or error would otherwise block on
// it. An error without a reason leaves its domain as the text.
void ConverterInterfaceImpl::finish(DelegateMethod call, const ConverterError* error, int index) {
  if (error) {
    std::lock_guard<std::mutex> guard(lock);
    failureText = error->reason.value_or(error->domain);
  }
  callDelegate(*delegate, *this, call, error, index);
}

void ConverterInterfaceImpl::fail(DelegateMethod call, const char* domain, int code,
                                  const std::string& reason, int index) {
  ConverterError error{domain, code, reason};
  finish(call, &error, index);
}

bool ConverterInterfaceImpl::refuseInsideDelegate(DelegateMethod call, const char* domain,
                                                  const char* what) {
  if (!insideDelegateCall()) return false;
  logWarning("%s was called from inside a delegate call and fails", what);
  fail(call, domain, kErrorCalledFromDelegate,
       std::string(what) +
           " cannot be called from inside a delegate call (it would wait for itself); start "
           "the operation in the background instead, or make the call after the delegate "
           "returned");
  return true;
}

// A failed load is not remembered, so a later read can succeed once a definition can be loaded.
std::string ConverterInterfaceImpl::definitionProblem() {
  std::string why;
  if (!cd) cd = loadedDefinition(&why);
  return cd ? std::string() : why;
}

// Stops a read through readControl and a conversion through its job; it only signals and does not
// wait.
void ConverterInterfaceImpl::cancel() {
  readControl.cancel();
  if (std::shared_ptr<VXConversion> job = conversion()) job->cancel();
}

void ConverterInterfaceImpl::shutdown() {
  cancel();
  // An operation of this facade calling (its delegate calling, or the
  // process exiting on it) would wait for itself: it is left out, and
  // removes its own partial file when it ends.
  int self = runsOnThisThread() ? 1 : 0;
  {
    std::unique_lock<std::mutex> guard(runningLock);
    // With two operations running and the call coming from one of them, self is 1 and the wait
    // ends when the count falls from 2 to 1.
    runningChanged.wait(guard, [&] { return nRunning <= self; });
  }
  if (self == 0) removeLeftovers();
}

// Resetting an empty pointer does nothing, so the destructor can repeat this after shutdown().
void ConverterInterfaceImpl::removeLeftovers() {
  partialOutput.reset();
  // In pipe mode the host may still be reading the finished output there.
  if (!bUsePipe_ || getStatus() != 6) conversionFolder.reset();
}

// --- Reads -------------------------------------------------------------

void ConverterInterfaceImpl::startRead(const std::string& path) {
  beginOperation();
  filename = path;
  // Set before the thread starts, so that it cannot overwrite the status 2 that read() sets at its
  // end.
  setStatus(1);
  runInBackground([](ConverterInterfaceImpl& self) { self.read(); });
}

void ConverterInterfaceImpl::blockingRead(const std::string& path) {
  // Checked before anything is changed, so a refused call keeps the filename, the status and a
  // pending cancel as they were.
  if (refuseInsideDelegate(DelegateMethod::kRead, "READ", "blockingRead")) return;
  beginOperation();
  filename = path;
  setStatus(1);
  OperationScope scope(*this);
  // Marks the calling thread, so that shutdown() called from this read's delegate call does not
  // wait for the read itself.
  scope.enter();
  read();
}

namespace {

// Only a preference held as a double above zero counts: 20.5 gives 20.5 seconds, while 0, a
// negative number, another type or no value gives 300.
double readTimeLimit() {
  constexpr double kDefaultSeconds = 300;
  std::optional<PreferenceValue> value = getPreference("read.timeout");
  const double* seconds = value ? std::get_if<double>(&*value) : nullptr;
  return seconds && *seconds > 0 ? *seconds : kDefaultSeconds;
}

// A path problem is found before any tool runs; else the tool could not.
int readErrorCode(const std::string& problem) {
  // The code is chosen from the message's wording: " not found in " may stand anywhere, "cannot
  // start " only at the very beginning. Rewording those messages changes the code the host gets.
  return problem.find(" not found in ") != std::string::npos ||
                 problem.rfind("cannot start ", 0) == 0
             ? kErrorReadTool
             : kErrorReadPath;
}

}  // namespace

// Tries the cheap refusals first, then a known description, then a tool run, and judges both kinds
// of result by the same rules. *admitted becomes true only when a tool run finished, and the
// caller must then end the turn.
VXMediaInfoPtr ConverterInterfaceImpl::readSource(const std::string& path, bool extra,
                                                  std::optional<ConverterError>* error,
                                                  bool* admitted) {
  *admitted = false;
  // Early failures still return a description carrying the path, because read() builds a job from
  // whatever comes back.
  auto empty = [&path] {
    auto description = std::make_shared<VXMediaInfo>();
    description->setFullPath(path);
    return description;
  };
  if (std::string why = definitionProblem(); !why.empty()) {
    *error = ConverterError{"READ", kErrorNoDefinition, why};
    return empty();
  }
  // Opened before anything is looked up, so that the description and the
  // tools are of the one file opened.
  HeldSourcePtr held;
  // Only the main file is held, and only if the host gave an identity through holdSource().
  if (!extra && sourceHold) {
    std::string why;
    bool replaced = false;
    held = HeldSource::open(
        path, HeldSourceCheck{sourceHold->device, sourceHold->inode, sourceHold->refuseLink}, &why,
        &replaced);
    if (!held) {
      *error = ConverterError{"READ", replaced ? kErrorReadReplaced : kErrorReadPath, why};
      return empty();
    }
  }
  // A description read ahead or stored needs no tool, so no turn to read.
  std::optional<std::string> key =
      extra ? std::nullopt : readKeyOf(path, cd, held ? &held->status() : nullptr);
  // Extra files have no key, so they are neither looked up nor remembered and need a tool run each
  // time.
  std::optional<KnownRead> known = key ? takeKnownRead(path, *key) : std::nullopt;
  if (!known) {
    // A false result means no turn was taken, so there is none to give back.
    if (!readThrottle().start([this] { return readControl.cancelled(); })) {
      *error = ConverterError{"READ", kErrorReadCancelled,
                              "the read was cancelled while it waited for its turn"};
      return empty();
    }
    VXMediaReader reader(cd);
    reader.held = held;
    reader.control = &readControl;
    reader.toolTimeLimit = readTimeLimit();
    VXMediaInfoPtr description = reader.readMediaInfo(path);
    if (reader.end != VXMediaReader::End::kFinished) {
      // The turn ends here and *admitted stays false, which keeps the caller from ending it a
      // second time.
      readThrottle().end();  // a stuck tool must not hold the other reads
      bool timedOut = reader.end == VXMediaReader::End::kTimedOut;
      *error = ConverterError{
          "READ", timedOut ? kErrorReadTimedOut : kErrorReadCancelled,
          reader.problem +
              (timedOut ? " (to wait longer, raise the preference read.timeout)" : "")};
      return description;
    }
    *admitted = true;
    known = KnownRead{description, reader.problem};
    // Cancelled and timed-out reads have returned by now, so only finished ones are remembered,
    // together with their problem text.
    if (key) rememberRead(*key, *known);
  }
  VXMediaInfoPtr description = known->info;
  // Set for known descriptions too, so the hold is the one opened by this read, or null without
  // one.
  description->held = held;
  const std::string& problem = known->problem;
  // A file with nothing but a subtitle stream is refused as the main file but accepted as an extra
  // one.
  bool none = description->videoStreams.empty() && description->audioStreams.empty() &&
              (!extra || description->subtitleStreams.empty());
  // A problem text matters only when no usable stream was found; otherwise the read goes on
  // without that error.
  if (none && !problem.empty()) {
    *error = ConverterError{"READ", readErrorCode(problem), problem};
  } else if (none) {
    *error = ConverterError{"READ", kErrorReadNotMedia,
                            extra ? "not a media file: no audio, video or subtitle stream found"
                                  : "not a media file: no audio or video stream found"};
  } else if (!extra && description->isDRM()) {
    *error = ConverterError{"READ", kErrorReadCopyProtected, "The file is copy protected."};
  }
  return description;
}

void ConverterInterfaceImpl::read() {
  fileTimes = readFileTimes(filename);
  std::optional<ConverterError> error;
  bool admitted = false;
  VXMediaInfoPtr description = readSource(filename, false, &error, &admitted);

  // A job is made even after a failed read, and without a loaded definition it gets the process's
  // one.
  auto job = std::make_shared<VXConversion>(description, &context, cd ? cd : &processDefinition());
  job->bAudioOnly = bAudioOnly;
  job->bVideoOnly = bVideoOnly;
  // The job is in place before the status becomes 2, so a host that sees 2 finds the new job and
  // not the last one. A failed read reaches 2 as well; the error goes to readFailure and the
  // delegate.
  setConversion(job);
  readFailure = error;
  logLine(formatString("Finished Read::\n%s", job->movieInfo(0)->dump().c_str()));
  setStatus(2);
  finish(DelegateMethod::kRead, error ? &*error : nullptr);
  // The turn is kept until the delegate call has returned. A known description took no turn, so
  // nothing is ended for it.
  if (admitted) readThrottle().end();
}

void ConverterInterfaceImpl::addExtraFile(const std::string& path) {
  beginOperation();
  runInBackground([path](ConverterInterfaceImpl& self) { self.readExtra(path); });
}

void ConverterInterfaceImpl::readExtra(const std::string& path) {
  std::optional<ConverterError> error;
  bool admitted = false;
  VXMediaInfoPtr description = readSource(path, true, &error, &admitted);
  int index = -1;
  if (std::shared_ptr<VXConversion> job = conversion()) {
    // False here means the read failed before finishing; the index then stays -1.
    if (admitted) {
      index = job->addExtraFile(description);
      logLine(formatString("Finished Read Extra::\n%s", description->dump().c_str()));
    }
  } else if (!error) {
    // Set only when the read itself gave no error, so that the first cause is the one reported.
    error = ConverterError{"READ", kErrorReadNoJob, "no main file has been read to add it to"};
  }
  finish(DelegateMethod::kExtraFile, error ? &*error : nullptr, index);
  if (admitted) readThrottle().end();
}

void ConverterInterfaceImpl::removeExtraFile(int index) {
  if (std::shared_ptr<VXConversion> job = conversion()) job->removeExtraFile(index);
}

// Gives an empty string when there is no job or the job has no file at that index.
std::string ConverterInterfaceImpl::extraFilename(int index) {
  std::shared_ptr<VXConversion> job = conversion();
  VXMediaInfoPtr media = job ? job->movieInfo(index) : nullptr;
  return media ? media->getFullPath() : "";
}

int ConverterInterfaceImpl::fileCount() {
  std::shared_ptr<VXConversion> job = conversion();
  return job ? static_cast<int>(job->sources.size()) : 0;
}

}  // namespace vexa
