/*
 * Reads /proc and walks folders to find what a run left behind, and polls until a condition holds.
 * The scans race with processes and files that come and go, so an entry that vanishes or cannot be
 * read is passed over instead of reported.
 */
#include "support/run_traces.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

namespace vexa::test {

std::vector<pid_t> processesMentioning(const std::vector<std::string>& texts) {
  std::vector<pid_t> pids;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A zombie has ended; only its parent has not yet reaped it.
    std::string stat = readFile(entry.path().string() + "/stat");
    // The command name sits in parentheses and may itself hold spaces or ')', so the last ')'
    // marks its end. In "12 (a) b) S 1" the state 'S' is two characters further on.
    size_t end = stat.rfind(')');
    if (end == std::string::npos || stat.size() < end + 3 || stat[end + 2] == 'Z') continue;
    // The arguments one after another, a space apart, as a shell shows them.
    std::string cmdline = readFile(entry.path().string() + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    // An empty command line, as kernel threads have, never matches, even when `texts` is empty.
    bool all = !cmdline.empty();
    for (const std::string& text : texts) all = all && cmdline.find(text) != std::string::npos;
    if (all) pids.push_back(std::atoi(name.c_str()));
  }
  return pids;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds patience) {
  auto giveUp = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    // The condition is tested before the clock, so it runs at least once even with no patience.
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<std::string> filesUnder(const std::string& folder, const std::string& part) {
  std::vector<std::string> found;
  std::error_code error;
  // A folder that cannot be opened gives the end iterator at once, and so an empty result.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().filename().string().find(part) != std::string::npos) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

}  // namespace vexa::test
