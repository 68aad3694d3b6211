// Where a worker finds the queue's files when its mount points differ from
// the machine that added the jobs: SERVER_PREFIX=LOCAL_PREFIX pairs, as
// given to `vexa worker --path-map`. Paths in the queue stay as added.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vexa::hosts {

class PathMap {
 public:
  // Adds one SERVER_PREFIX=LOCAL_PREFIX pair (split at the first '=').
  // Throws std::invalid_argument saying what is wrong.
  void add(const std::string& pair);

  // `path` as this machine sees it: the longest server prefix that ends at a
  // folder boundary is replaced; a path no prefix matches is kept.
  std::string toLocal(const std::string& path) const;
  // The way back, for names a worker reports to the queue.
  std::string toServer(const std::string& path) const;

  bool empty() const { return pairs_.empty(); }
  // The local prefixes, the folders the map names on this machine.
  std::vector<std::string> localPrefixes() const {
    std::vector<std::string> prefixes;
    for (const auto& [server, local] : pairs_) prefixes.push_back(local);
    return prefixes;
  }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;  // server, local
};

}  // namespace vexa::hosts
