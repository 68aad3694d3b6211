#include "support/linked_namespaces.h"

#include <unistd.h>

#include "support/program_run.h"

namespace vexa::test {

LinkedNamespaces::LinkedNamespaces() {
  if (::geteuid() != 0) {
    whyNot_ = "network namespaces need root";
    return;
  }
  // Names of this process's own, as other suites may make theirs meanwhile.
  std::string stem = "vexa-test-" + std::to_string(::getpid()) + "-";
  for (int side = 0; side < 2; ++side) {
    std::string name = stem + std::to_string(side);
    ProgramRun made = runProgram({"ip", "netns", "add", name});
    if (made.status != 0) {
      whyNot_ = "ip netns add failed: " + (made.err.empty() ? "ip not found" : made.err);
      return;
    }
    names_[side] = name;
  }
  // The pair is made inside the first namespace, its peer moved straight
  // into the second: no interface ever appears on the machine's network.
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "-n", names_[0], "link", "add", "vexa0", "type", "veth", "peer", "name", "vexa1",
       "netns", names_[1]},
      {"ip", "-n", names_[0], "addr", "add", address(0) + "/30", "dev", "vexa0"},
      {"ip", "-n", names_[1], "addr", "add", address(1) + "/30", "dev", "vexa1"},
      {"ip", "-n", names_[0], "link", "set", "vexa0", "up"},
      {"ip", "-n", names_[1], "link", "set", "vexa1", "up"},
      {"ip", "-n", names_[0], "link", "set", "lo", "up"},
      {"ip", "-n", names_[1], "link", "set", "lo", "up"},
  };
  for (const auto& step : steps) {
    ProgramRun run = runProgram(step);
    if (run.status != 0) {
      whyNot_ = "the veth pair could not be set up: " + run.err;
      return;
    }
  }
}

LinkedNamespaces::~LinkedNamespaces() {
  for (const std::string& name : names_)
    if (!name.empty()) runProgram({"ip", "netns", "delete", name});
}

std::string LinkedNamespaces::address(int side) { return side == 0 ? "10.231.0.1" : "10.231.0.2"; }

std::vector<std::string> LinkedNamespaces::inside(int side,
                                                  const std::vector<std::string>& argv) const {
  std::vector<std::string> wrapped = {"ip", "netns", "exec", names_[side]};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

std::vector<std::string> LinkedNamespaces::onHost(int side, const std::string& host,
                                                  const std::vector<std::string>& argv) const {
  // Each step execs the next, so the process started is argv's own.
  std::vector<std::string> named = {
      "unshare", "--uts", "sh", "-c", "hostname \"$0\" && exec \"$@\"", host};
  named.insert(named.end(), argv.begin(), argv.end());
  return inside(side, named);
}

}  // namespace vexa::test
