// Opens a queue by URL: each store takes the URLs of one scheme. A store
// added later puts its line into kStores.
#include <stdexcept>
#include <string_view>

#include "hosts/queue/redis_address.h"

#include "hosts/queue/job_queue.h"
#include "hosts/queue/redis_job_queue.h"
#include "hosts/queue/sqlite_job_queue.h"

namespace vexa::hosts {
namespace {

using Opener = std::unique_ptr<JobQueue> (*)(const std::string& rest, const QueueOptions& options);

struct Store {
  std::string_view prefix;  // the URL's start, scheme included
  Opener open;              // gets the URL without the prefix
};

// The Redis store reads the whole URL, scheme included.
template <const char* kScheme>
std::unique_ptr<JobQueue> openRedis(const std::string& rest, const QueueOptions& options) {
  return openRedisJobQueue(kScheme + rest, options);
}
constexpr char kRedis[] = "redis://", kRedisUnix[] = "redis+unix://", kRedisTls[] = "rediss://";

const Store kStores[] = {
    {"sqlite:", &openSqliteJobQueue},
    {kRedis, &openRedis<kRedis>},
    {kRedisUnix, &openRedis<kRedisUnix>},
    {kRedisTls, &openRedis<kRedisTls>},
};

// The URL for a message, with any login (user:password@) hidden: a URL
// no store takes may still carry a password, mistyped scheme or not.
std::string withoutLogin(const std::string& url) {
  size_t at = url.rfind('@');
  if (at == std::string::npos) return url;
  size_t scheme = url.find(':');
  return (scheme < at ? url.substr(0, scheme + 1) : "") + "***" + url.substr(at);
}

std::string unknownScheme(const std::string& url) {
  std::string known;
  for (const Store& store : kStores)
    known += (known.empty() ? "" : ", ") + std::string(store.prefix);
  return "no queue store takes \"" + withoutLogin(url) + "\": use a URL starting with " + known;
}

}  // namespace

std::unique_ptr<JobQueue> openQueue(const std::string& url, const QueueOptions& options) {
  for (const Store& store : kStores) {
    if (url.starts_with(store.prefix)) return store.open(url.substr(store.prefix.size()), options);
  }
  throw QueueError(unknownScheme(url));
}

std::string queueUrlProblem(const std::string& url) {
  if (url.starts_with("sqlite:")) {
    return url.size() > 7 ? "" : "queue URL: sqlite: needs a file (sqlite:PATH)";
  }
  for (const Store& store : kStores) {
    if (!url.starts_with(store.prefix)) continue;
    try {
      parseRedisUrl(url);
      return "";
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
  }
  return unknownScheme(url);
}

}  // namespace vexa::hosts
