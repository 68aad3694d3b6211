#include "support/user_isolation.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace vexa::test {
namespace {

std::string& folder() {
  static std::string* path = new std::string;
  return *path;
}

pid_t& owner() {
  static pid_t pid = 0;
  return pid;
}

// Only the process that made the folder removes it: a child forked for a
// death test exits through the same handlers.
void removeFolder() {
  if (::getpid() != owner() || folder().empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder(), ignored);
}

bool changesVexa(const std::string& name) {
  if (name.starts_with("VEXA_")) return !name.starts_with("VEXA_TEST_");
  return name == "NO_COLOR" || name == "COLUMNS";
}

}  // namespace

void isolateFromUser() {
  if (!folder().empty()) return;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vexa-test-user-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror(("cannot make a private user folder " + pattern).c_str());
    std::_Exit(1);
  }
  folder() = pattern;
  owner() = ::getpid();
  std::atexit(removeFolder);
  std::filesystem::create_directory(pattern + "/home");
  std::filesystem::create_directory(pattern + "/config");
  ::setenv("HOME", (pattern + "/home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
  // The description cache and the default queue stay in the build tree.
  ::setenv("XDG_STATE_HOME", VEXA_TEST_STATE_DIR, 1);
  std::vector<std::string> unwanted;
  for (char** entry = environ; *entry; ++entry) {
    std::string variable = *entry;
    std::string name = variable.substr(0, variable.find('='));
    if (changesVexa(name)) unwanted.push_back(name);
  }
  for (const std::string& name : unwanted) ::unsetenv(name.c_str());
}

std::string privateUserFolder() { return folder(); }

namespace {
// Before main, and so before any test or test discovery.
const bool isolated = (isolateFromUser(), true);
}  // namespace

}  // namespace vexa::test
