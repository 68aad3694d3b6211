/*
 * Loads the converter definition once per process and gives callers the same object; a definition
 * that cannot be parsed ends the process. The host's file path and alert hook share one lock. The
 * path is read during the first processDefinition call, so it must be set before that, while the
 * hook is looked up at the time of an alert.
 */
#include "facade/definition_loader.h"

#include <cstdio>
#include <cstdlib>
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

}  // namespace

void setAlertHook(AlertHook hook) {
  std::lock_guard<std::mutex> guard(gSettingsLock);
  gAlertHook = std::move(hook);
}

void setHostDefinitionFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(gSettingsLock);
  gHostDefinitionFile = path;
}

void alertAndExit(const std::string& message, const std::string& informativeText) {
  AlertHook hook;
  {
    std::lock_guard<std::mutex> guard(gSettingsLock);
    // Copied so that the hook runs without the lock and may itself call setAlertHook without
    // deadlocking.
    hook = gAlertHook;
  }
  if (hook) {
    hook(message, informativeText);
  } else {
    std::fprintf(stderr, "%s\n%s\n", message.c_str(), informativeText.c_str());
  }
  std::fflush(nullptr);
  // Reached even when the hook returns, so callers need no path for a failed load.
  std::exit(1);
}

void loadDefinitionOrExit(VXDefinition& definition, const std::string& path) {
  if (definition.parse(path.c_str())) {
    definition.validate();
    logLine("Parsing Successful");
    return;
  }
  logPrintf("Parsing Failed - %s", definition.errorText.c_str());
  alertAndExit("Failed to Parse Converter Details.",
               formatString("%s\n\nPlease report this error.", definition.errorText.c_str()));
}

const VXDefinition& processDefinition() {
  // Never destroyed: jobs on detached threads may read it while the
  // process ends.
  static VXDefinition* cd = nullptr;
  static std::once_flag once;
  // Threads arriving during the first load wait here until the pointer is set.
  std::call_once(once, [] {
    // Deliberately leaked, see above.
    VXDefinition* owner = std::make_unique<VXDefinition>().release();
    std::string hostFile;
    {
      std::lock_guard<std::mutex> guard(gSettingsLock);
      hostFile = gHostDefinitionFile;
    }
    loadDefinitionOrExit(*owner, definitionFilePath(hostFile));
    cd = owner;
  });
  return *cd;
}

}  // namespace vexa
