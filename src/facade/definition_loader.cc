/*
 * Loads the process's conversion definition on first demand and hands out the same pointer from
 * then on. The host's settings have one lock and the load result another; loadedDefinition copies
 * the settings and releases their lock before it takes the second. A success is kept for good, a
 * failure only until the host names a definition file again.
 */
#include "facade/definition_loader.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "base/diagnostics.h"
#include "vexa/alert.h"
#include "vexa/definition_check.h"

namespace vexa {
namespace {

std::mutex gSettingsLock;
// Protected by gSettingsLock.
AlertHook gAlertHook;
std::string gHostDefinitionFile;
// Bumped when the host names another file: a failed load is tried again
// only then, so that a broken definition alerts once, not on every query.
int gSettingsGeneration = 0;

void showAlert(const std::string& message, const std::string& informativeText) {
  AlertHook hook;
  {
    std::lock_guard<std::mutex> guard(gSettingsLock);
    // The hook is copied and then called with the lock released, so it may itself call
    // setAlertHook or setHostDefinitionFile without a deadlock.
    hook = gAlertHook;
  }
  if (hook) {
    hook(message, informativeText);
  } else {
    std::fprintf(stderr, "%s\n%s\n", message.c_str(), informativeText.c_str());
  }
}

struct LoadState {
  std::mutex lock;
  // Protected by lock. Never destroyed: jobs on detached threads may read
  // it while the process ends.
  const VXDefinition* definition = nullptr;
  // Generations start at 0, so -1 matches none and the first query does try to load.
  int failedGeneration = -1;
  std::string failure;
};

LoadState& loadState() {
  static LoadState* state = new LoadState;
  return *state;
}

}  // namespace

void setAlertHook(AlertHook hook) {
  std::lock_guard<std::mutex> guard(gSettingsLock);
  gAlertHook = std::move(hook);
}

void setHostDefinitionFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(gSettingsLock);
  gHostDefinitionFile = path;
  // The count rises even when the same path is named again, which lets a host retry a file it has
  // corrected. After a successful load it has no effect.
  ++gSettingsGeneration;
}

namespace {

bool parseDefinition(VXDefinition& definition, const std::string& path, std::string* why) {
  if (definition.parse(path.c_str())) {
    definition.validate();
    logLine("Parsing Successful");
    return true;
  }
  logPrintf("Parsing Failed - %s", definition.errorText.c_str());
  *why = definition.errorText;
  return false;
}

void alertParseFailure(const std::string& errorText) {
  showAlert("Failed to Parse Converter Details.",
            formatString("%s\n\nPlease report this error.", errorText.c_str()));
}

}  // namespace

// Fills the caller's own definition without touching LoadState, and alerts on each failure.
bool loadDefinition(VXDefinition& definition, const std::string& path, std::string* why) {
  std::string failure;
  if (parseDefinition(definition, path, &failure)) return true;
  if (why) *why = failure;
  alertParseFailure(failure);
  return false;
}

const VXDefinition* loadedDefinition(std::string* why) {
  std::string hostFile;
  int generation = 0;
  {
    std::lock_guard<std::mutex> guard(gSettingsLock);
    hostFile = gHostDefinitionFile;
    generation = gSettingsGeneration;
  }
  std::string errorText;
  {
    LoadState& state = loadState();
    // Held during the parse, so that concurrent first callers wait here and then find the result.
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.definition) return state.definition;
    if (state.failedGeneration == generation) {
      if (why) *why = state.failure;
      return nullptr;
    }
    auto owner = std::make_unique<VXDefinition>();
    std::string path = definitionFilePath(hostFile);
    if (parseDefinition(*owner, path, &errorText)) {
      state.definition = owner.release();  // deliberately leaked, see LoadState
      return state.definition;
    }
    // Records the generation read at the start: if the host names another file during the parse,
    // the numbers differ and the next query tries again.
    state.failedGeneration = generation;
    state.failure = "the conversion definition " + path + " cannot be loaded (" + errorText +
                    "): correct it, or name another with setHostDefinitionFile";
    if (why) *why = state.failure;
  }
  // Outside the lock: the hook may ask the catalogue.
  alertParseFailure(errorText);
  return nullptr;
}

const VXDefinition& processDefinition() {
  if (const VXDefinition* definition = loadedDefinition()) return *definition;
  // A reference to this empty definition stays valid but does not turn into the real one after a
  // later load, so callers should ask again.
  static const VXDefinition* empty = new VXDefinition;
  return *empty;
}

}  // namespace vexa
