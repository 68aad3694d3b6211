/*
 * Holds a conversion job's source list, its stop flags and the launch of its tools. Tasks made
 * here carry the descriptors of held sources, and inSourceNames turns the paths tools see back
 * into the users' own. Two stop flags share one event, so each clearing method checks the other
 * flag before lowering it.
 */
#include "conversion/conversion.h"

#include "task/tool_argument.h"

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

// Erasing shifts every later source down by one, so indexes handed out earlier for those no longer
// fit.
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
  // The event stays raised while bAbort still asks for a stop; the lock keeps cancel() from
  // slipping in between test and clear.
  if (!bAbort) abortEvent.clear();
}

void VXConversion::clearAbort() {
  std::lock_guard<std::mutex> guard(abortLock);
  bAbort = false;
  if (!bHostCancel) abortEvent.clear();
}

int VXConversion::runffmpeg(const std::vector<std::string>& args, const std::vector<int>& passed) {
  progress = 0.0;
  toolOutput.clear();
  // Resets bAbort only: a host cancel that came before this run still stops it.
  clearAbort();
  VXRunTaskPtr task = makeTask("ffmpeg", 0);
  task->passedDescriptors.insert(task->passedDescriptors.end(), passed.begin(), passed.end());
  return task->runWithCallback(args, this);
}

VXRunTaskPtr VXConversion::makeTask(const std::string& tool, int kind) const {
  VXRunTaskPtr task = VXRunTask::createTask(tool, kind);
  for (const VXMediaInfoPtr& source : sources) {
    if (source && source->held) task->passedDescriptors.push_back(source->heldDescriptor());
  }
  return task;
}

std::string VXConversion::inSourceNames(std::string text) const {
  for (const VXMediaInfoPtr& source : sources) {
    if (!source || !source->held) continue;
    const std::string held = source->toolPath();
    const std::string named = toolPathArgument(source->getFullPath());
    // The search resumes after the inserted name, so a path that itself contains the held text is
    // not replaced again.
    for (size_t at = text.find(held); at != std::string::npos;
         at = text.find(held, at + named.size())) {
      text.replace(at, held.size(), named);
    }
  }
  return text;
}

bool VXConversion::isMatched(const std::string& name) const {
  for (const std::string& matched : matchedNames) {
    if (matched == name) return true;
  }
  return false;
}

}  // namespace vexa
