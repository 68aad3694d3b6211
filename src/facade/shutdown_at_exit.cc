#include "facade/shutdown_at_exit.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace vexa {
namespace {

struct Registry {
  std::mutex lock;
  std::vector<std::weak_ptr<ConverterInterface>> facades;  // GUARDED_BY(lock)
};

// Never destroyed: the exit handler runs after other static objects may
// have gone.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

void shutDownAll() {
  std::vector<std::shared_ptr<ConverterInterface>> live;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const std::weak_ptr<ConverterInterface>& weak : r.facades) {
      if (std::shared_ptr<ConverterInterface> facade = weak.lock()) live.push_back(facade);
    }
    r.facades.clear();
  }
  // All are told first, so that their tools stop together.
  for (const auto& facade : live) facade->cancel();
  for (const auto& facade : live) facade->shutdown();
}

}  // namespace

void shutDownAtExit(const std::shared_ptr<ConverterInterface>& facade) {
  static std::once_flag once;
  // Registered after the host's own static objects were built, so it runs
  // before they are destroyed: a delegate call made meanwhile still finds them.
  std::call_once(once, [] { std::atexit(shutDownAll); });
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  std::erase_if(r.facades, [](const auto& weak) { return weak.expired(); });
  r.facades.push_back(facade);
}

}  // namespace vexa
