#include "conversion/conversion.h"

namespace vexa {

VXConversion::VXConversion(VXMediaInfoPtr main, VXExternalContext* context,
                           const VXDefinition* definition)
    : pContext(context), sources{main}, pDefinition(definition), duration(main->getDuration()) {}

VXMediaInfoPtr VXConversion::movieInfo(int index) const {
  if (index < 0 || index >= static_cast<int>(sources.size())) return nullptr;
  return sources[index];
}

int VXConversion::addSource(VXMediaInfoPtr media) {
  if (!media->videoStreams.empty()) {
    throw VXException("Does not handle adding multiple video streams yet");
  }
  sources.push_back(std::move(media));
  return static_cast<int>(sources.size()) - 1;
}

int VXConversion::addExtraFile(VXMediaInfoPtr media) {
  sources.push_back(std::move(media));
  return static_cast<int>(sources.size()) - 1;
}

void VXConversion::removeExtraFile(int index) {
  // The main file stays; an index past the end names nothing to remove.
  if (index <= 0 || index >= static_cast<int>(sources.size())) return;
  sources.erase(sources.begin() + index);
}

double VXConversion::getProgress() const {
  double p = progress;
  if (!bIntermediate && !bVideoPasses) return p;
  double w = firstPassWeight;
  return nPass == 0 ? p * w : p * (1.0 - w) + w;
}

void VXConversion::cancel() {
  std::lock_guard<std::mutex> guard(abortLock);
  bAbort = true;
  bHostCancel = true;
  abortEvent.raise();
}

void VXConversion::clearHostCancel() {
  std::lock_guard<std::mutex> guard(abortLock);
  bHostCancel = false;
  if (!bAbort) abortEvent.clear();
}

void VXConversion::clearAbort() {
  std::lock_guard<std::mutex> guard(abortLock);
  bAbort = false;
  if (!bHostCancel) abortEvent.clear();
}

int VXConversion::runffmpeg(const std::vector<std::string>& args) {
  progress = 0.0;
  toolOutput.clear();
  clearAbort();
  VXRunTaskPtr task = VXRunTask::createTask("ffmpeg", 0);
  return task->runWithCallback(args, this);
}

VXRunTaskPtr VXConversion::makeTask(const std::string& tool, int kind) const {
  VXRunTaskPtr task = VXRunTask::createTask(tool, kind);
  for (const VXMediaInfoPtr& source : sources) {
    if (source && source->held) task->passedDescriptors.push_back(source->heldDescriptor());
  }
  return task;
}

bool VXConversion::isMatched(const std::string& name) const {
  for (const std::string& matched : matchedNames) {
    if (matched == name) return true;
  }
  return false;
}

}  // namespace vexa
