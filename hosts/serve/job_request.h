// A request for jobs or for a plan, as the page sends it in JSON, checked
// and turned into the arguments of the vexa command that does it: every
// path inside the served folders, the destination a code, each option one
// the command takes, passed as --name=value so that no value can pass for
// an option of its own.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hosts/serve/path_guard.h"

namespace vexa::hosts {

struct JobRequest {
  std::vector<std::string> paths;  // real paths
  std::string destination;
  std::string outputFolder;          // real, or "" for each source's folder
  std::vector<std::string> options;  // as the command line has them
  std::vector<std::string> addOnly;  // options for adding only (what an existing output does)
};

// Fills `job` from {paths, destination, output_folder, options}; every
// mistake found, each a sentence (empty: none).
std::vector<std::string> parseJobRequest(const nlohmann::ordered_json& body, const PathGuard& paths,
                                         JobRequest& job);

std::vector<std::string> queueAddArguments(const JobRequest& job);
// The plan of the first path.
std::vector<std::string> matchArguments(const JobRequest& job);

}  // namespace vexa::hosts
