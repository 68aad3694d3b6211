// What a run leaves behind: the processes still running and the files left
// under a folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vexa::test {

// The live processes whose command line, its arguments a space apart,
// mentions every one of `texts`.
std::vector<pid_t> processesMentioning(const std::vector<std::string>& texts);
inline std::vector<pid_t> processesMentioning(const std::string& text) {
  return processesMentioning(std::vector<std::string>{text});
}

// Polls `condition` until it holds or `patience` has passed; whether it held.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::seconds patience = std::chrono::seconds(60));

// The files anywhere under `folder` whose names hold `part`.
std::vector<std::string> filesUnder(const std::string& folder, const std::string& part);

}  // namespace vexa::test
