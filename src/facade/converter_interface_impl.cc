// Lifecycle, status, host properties and the read operations of the facade.
#include "facade/converter_interface_impl.h"

#include <unistd.h>

#include "base/diagnostics.h"
#include "facade/definition_loader.h"
#include "facade/known_reads.h"
#include "facade/throttle.h"
#include "media/media_reader.h"

namespace vexa {

ConverterDelegate::~ConverterDelegate() = default;
void ConverterDelegate::finishedThumbnailWithError(ConverterInterface&, const ConverterError*) {}
void ConverterDelegate::finishedReadExtraFile(ConverterInterface&, int, const ConverterError*) {}

ConverterInterface::~ConverterInterface() = default;

std::shared_ptr<ConverterInterface> ConverterInterface::create(
    std::shared_ptr<ConverterDelegate> delegate) {
  return std::make_shared<ConverterInterfaceImpl>(std::move(delegate));
}

ConverterInterfaceImpl::ConverterInterfaceImpl(std::shared_ptr<ConverterDelegate> d)
    : delegate(std::move(d)), cd(&processDefinition()) {}

ConverterInterfaceImpl::~ConverterInterfaceImpl() = default;

int ConverterInterfaceImpl::getStatus() {
  std::lock_guard<std::mutex> guard(lock);
  return nStatus;
}

void ConverterInterfaceImpl::setStatus(int status) {
  std::shared_ptr<VXConversion> job = conversion();
  std::lock_guard<std::mutex> guard(lock);
  nStatus = status;
  if (status != 5 && job) job->resetProgress();
}

std::string ConverterInterfaceImpl::errorString() {
  std::shared_ptr<VXConversion> job = conversion();
  return job ? job->errorMessage : "";
}

std::string ConverterInterfaceImpl::logString() {
  std::shared_ptr<VXConversion> job = conversion();
  return job ? job->toolOutput : "";
}

std::shared_ptr<void> ConverterInterfaceImpl::userInfo() { return userInfo_.load(); }

void ConverterInterfaceImpl::setUserInfo(std::shared_ptr<void> info) {
  userInfo_.store(std::move(info));
}

VXMediaInfoPtr ConverterInterfaceImpl::mainSource() const {
  std::shared_ptr<VXConversion> job = conversion();
  return job ? job->movieInfo(0) : nullptr;
}

// --- Reads -------------------------------------------------------------

void ConverterInterfaceImpl::startRead(const std::string& path) {
  filename = path;
  setStatus(1);
  runInBackground([](ConverterInterfaceImpl& self) { self.read(); });
}

void ConverterInterfaceImpl::blockingRead(const std::string& path) {
  filename = path;
  setStatus(1);
  read();
}

void ConverterInterfaceImpl::read() {
  fileTimes = readFileTimes(filename);
  // A description read ahead or stored needs no tool, so no turn to read.
  std::optional<std::string> key = readKeyOf(filename, cd);
  std::optional<KnownRead> known = key ? takeKnownRead(filename, *key) : std::nullopt;
  const bool throttled = !known;
  if (throttled) {
    readThrottle().start();
    VXMediaReader reader(cd);
    known = KnownRead{reader.readMediaInfo(filename), reader.problem};
    if (key) rememberRead(*key, *known);
  }
  VXMediaInfoPtr description = known->info;

  ConverterError error{"READ", 1, std::nullopt};
  if (description->videoStreams.empty() && description->audioStreams.empty()) {
    error.reason = known->problem.empty() ? "not a media file: no audio or video stream found"
                                          : known->problem;
  } else if (description->isDRM()) {
    error.reason = "The file is copy protected.";
  }

  auto job = std::make_shared<VXConversion>(description, &context, cd);
  job->bAudioOnly = bAudioOnly;
  job->bVideoOnly = bVideoOnly;
  setConversion(job);
  logPrintf("Finished Read::\n%s", job->movieInfo(0)->dump().c_str());
  setStatus(2);
  delegate->finishedReadWithError(*this, error.reason ? &error : nullptr);
  if (throttled) readThrottle().end();
}

void ConverterInterfaceImpl::addExtraFile(const std::string& path) {
  runInBackground([path](ConverterInterfaceImpl& self) { self.readExtra(path); });
}

void ConverterInterfaceImpl::readExtra(const std::string& path) {
  readThrottle().start();
  VXMediaReader reader(cd);
  VXMediaInfoPtr description = reader.readMediaInfo(path);
  ConverterError error{"READ", 1, std::nullopt};
  if (description->videoStreams.empty() && description->audioStreams.empty() &&
      description->subtitleStreams.empty()) {
    error.reason = reader.problem.empty()
                       ? "not a media file: no audio, video or subtitle stream found"
                       : reader.problem;
  }
  int index = -1;
  if (std::shared_ptr<VXConversion> job = conversion()) {
    index = job->addExtraFile(description);
    logPrintf("Finished Read Extra::\n%s", description->dump().c_str());
  } else if (!error.reason) {
    error.reason = "no main file has been read to add it to";
  }
  delegate->finishedReadExtraFile(*this, index, error.reason ? &error : nullptr);
  readThrottle().end();
}

void ConverterInterfaceImpl::removeExtraFile(int index) {
  if (std::shared_ptr<VXConversion> job = conversion()) job->removeExtraFile(index);
}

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
