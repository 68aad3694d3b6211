// What the web server is told to serve: where it listens, the folders the
// page may reach, who may use it, and how it asks the engine's commands for
// the answers the command line gives (so the API and the --json outputs
// never drift apart).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexa::hosts {

// How one run of `vexa ARGS...` ended: its exit status and its output.
struct CommandResult {
  int status = 0;
  std::string out, err;
};
// Runs the vexa program with `args` (never through a shell), the queue it
// serves given through the environment so that no password shows in a
// process list.
using RunCommand = std::function<CommandResult(const std::vector<std::string>& args)>;

struct ServeSettings {
  std::string host = "127.0.0.1";
  int port = 8470;
  std::vector<std::string> roots;      // real paths
  std::string inbox;                   // real path; uploads land here
  std::string token;                   // "": none asked (loopback only)
  std::vector<std::string> hostNames;  // Host headers accepted besides the address
  int64_t maxUpload = int64_t{20} << 30;
  // Connections served at once; more wait their turn. Each open page holds
  // one for its event stream, so this is about how many pages may be open
  // (a thread each, waiting: little memory, no CPU).
  int connections = 256;
  RunCommand run;
};

}  // namespace vexa::hosts
