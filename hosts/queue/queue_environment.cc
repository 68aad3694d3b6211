/*
 * Reads the queue's two variables either live from the environment or, once takeQueueEnvironment
 * has run, from values held in a single static object. The taken flag decides which, so later
 * changes to the environment go unseen.
 */
#include "hosts/queue/queue_environment.h"

#include <cstdlib>
#include <cstring>

namespace vexa::hosts {
namespace {

struct Kept {
  bool taken = false;
  std::optional<std::string> url, password;
};

Kept& kept() {
  static Kept values;
  return values;
}

std::optional<std::string> fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// Keeps the value of `name`, blanks its text where it lies, and unsets it.
std::optional<std::string> take(const char* name) {
  char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::optional<std::string> kept;
  if (*value) kept = std::string(value);
  // The copy above must come first, because getenv returns a pointer to the very text overwritten
  // here.
  std::memset(value, '*', std::strlen(value));
  ::unsetenv(name);
  return kept;
}

}  // namespace

void takeQueueEnvironment() {
  Kept& k = kept();
  // A second pass would find both variables unset and replace the kept values with none.
  if (k.taken) return;
  k.url = take("VEXA_QUEUE");
  k.password = take("VEXA_QUEUE_PASSWORD");
  k.taken = true;
}

std::optional<std::string> queueUrlFromEnvironment() {
  return kept().taken ? kept().url : fromEnvironment("VEXA_QUEUE");
}

std::optional<std::string> queuePasswordFromEnvironment() {
  return kept().taken ? kept().password : fromEnvironment("VEXA_QUEUE_PASSWORD");
}

}  // namespace vexa::hosts
