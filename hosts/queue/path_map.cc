/*
 * Rewrites paths between the server's naming and this machine's by swapping one prefix for
 * another. add checks each pair and stores it without trailing slashes, which the matching relies
 * on. toLocal and toServer then run the same search over the stored pairs and differ only in which
 * half they match and which they put in its place.
 */
#include "hosts/queue/path_map.h"

#include <stdexcept>

namespace vexa::hosts {
namespace {

// "/srv/media" without its trailing slashes, but "/" stays.
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool under(const std::string& path, const std::string& prefix) {
  if (!path.starts_with(prefix)) return false;
  // /srv/media covers /srv/media itself and /srv/media/a, but not /srv/media2. The prefix "/"
  // already ends in the slash, so no further one is asked for.
  return path.size() == prefix.size() || prefix == "/" || path[prefix.size()] == '/';
}

// Replaces the longest `from` prefix of `path` by its `to`.
template <class From, class To>
std::string mapped(const std::vector<std::pair<std::string, std::string>>& pairs,
                   const std::string& path, From from, To to) {
  const std::pair<std::string, std::string>* best = nullptr;
  // Only a strictly longer prefix displaces the best so far, so of equal ones the pair added first
  // wins.
  for (const auto& pair : pairs)
    if (under(path, from(pair)) && (!best || from(pair).size() > from(*best).size())) best = &pair;
  if (!best) return path;
  std::string rest = path.substr(from(*best).size());
  // From "/" to /mnt, /a/b leaves a/b, which needs its slash back to give /mnt/a/b. From /srv to
  // "/", /srv/a leaves /a, which must lose its slash or the result is //a.
  if (from(*best) == "/" && to(*best) != "/") rest = "/" + rest;
  if (to(*best) == "/" && rest.starts_with("/")) rest.erase(0, 1);
  return to(*best) + rest;
}

}  // namespace

void PathMap::add(const std::string& pair) {
  size_t equals = pair.find('=');
  if (equals == std::string::npos)
    throw std::invalid_argument("--path-map " + pair +
                                ": expected SERVER_PREFIX=LOCAL_PREFIX, e.g. /srv/media=/mnt/nas");
  std::string server = withoutTrailingSlash(pair.substr(0, equals));
  std::string local = withoutTrailingSlash(pair.substr(equals + 1));
  if (!server.starts_with('/') || !local.starts_with('/'))
    throw std::invalid_argument("--path-map " + pair + ": both prefixes must be absolute paths");
  pairs_.emplace_back(server, local);
}

std::string PathMap::toLocal(const std::string& path) const {
  return mapped(
      pairs_, path, [](const auto& p) -> const std::string& { return p.first; },
      [](const auto& p) -> const std::string& { return p.second; });
}

std::string PathMap::toServer(const std::string& path) const {
  return mapped(
      pairs_, path, [](const auto& p) -> const std::string& { return p.second; },
      [](const auto& p) -> const std::string& { return p.first; });
}

}  // namespace vexa::hosts
