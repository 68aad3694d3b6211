// What every request must pass before a route sees it: a Host header naming
// this server (a page of another site, resolved to 127.0.0.1 by its own DNS,
// cannot talk to it), a same-origin Origin on anything that changes state,
// and the token when the server asks for one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hosts/serve/serve_settings.h"

namespace vexa::hosts {

// True for 127.0.0.1, ::1 and localhost: the addresses served without a
// token. Any other, the rest of 127.0.0.0/8 included, may be forwarded to
// from elsewhere in ways the server cannot see, so it asks for one.
bool isLoopback(const std::string& host);

struct GuardRequest {
  std::string method, path;
  std::string host, origin, cookie, authorization;
};

struct Refusal {
  int status;
  std::string error;
};

class RequestGuard {
 public:
  explicit RequestGuard(const ServeSettings& settings);
  std::optional<Refusal> check(const GuardRequest& request) const;
  bool tokenMatches(const std::string& token) const;
  static constexpr const char* kCookie = "vexa_token";

 private:
  bool hostAccepted(const std::string& host) const;
  bool authorized(const GuardRequest& request) const;
  std::vector<std::string> hosts;  // "name:port" forms accepted
  std::string token;
};

}  // namespace vexa::hosts
