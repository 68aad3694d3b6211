/*
 * Decides from a request's method, path and headers whether it may go on to a route. The
 * constructor works out the accepted host names from the settings; check() then tests the Host,
 * the Origin of a change and the token, in that order, and the first test that fails gives the
 * refusal. An object keeps its own copies, so a changed port or token takes a new RequestGuard.
 */
#include "hosts/serve/request_guard.h"

#include "hosts/serve/access_token.h"

namespace vexa::hosts {

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

RequestGuard::RequestGuard(const ServeSettings& settings) : token(settings.token) {
  std::string port = ":" + std::to_string(settings.port);
  std::vector<std::string> names = settings.hostNames;
  // An IPv6 address stands in brackets in a Host header: ::1 on port 8470 is accepted as
  // "[::1]:8470".
  names.push_back(settings.host.find(':') != std::string::npos ? "[" + settings.host + "]"
                                                               : settings.host);
  if (isLoopback(settings.host)) names.push_back("localhost");
  for (const std::string& name : names) {
    hosts.push_back(name + port);
    // Browsers leave the default port of http out of the Host header, so port 80 is accepted both
    // ways.
    if (settings.port == 80) hosts.push_back(name);
  }
}

bool RequestGuard::hostAccepted(const std::string& host) const {
  for (const std::string& h : hosts) {
    if (h == host) return true;
  }
  return false;
}

bool RequestGuard::tokenMatches(const std::string& given) const {
  // With no token set nothing matches, not even an empty one.
  return !token.empty() && sameToken(given, token);
}

bool RequestGuard::authorized(const GuardRequest& r) const {
  if (token.empty()) return true;
  if (r.authorization.starts_with("Bearer ") && tokenMatches(r.authorization.substr(7))) {
    return true;
  }
  // "a=1; vexa_token=...; b=2"
  std::string key = std::string(kCookie) + "=";
  for (size_t at = 0; at < r.cookie.size();) {
    size_t end = r.cookie.find(';', at);
    if (end == std::string::npos) end = r.cookie.size();
    std::string part = r.cookie.substr(at, end - at);
    while (part.starts_with(" ")) part.erase(0, 1);
    if (part.starts_with(key) && tokenMatches(part.substr(key.size()))) return true;
    at = end + 1;
  }
  return false;
}

std::optional<Refusal> RequestGuard::check(const GuardRequest& r) const {
  if (!hostAccepted(r.host)) {
    return Refusal{421, "this server does not answer to the host name '" + r.host +
                            "'; open it by its address, or start it with --host-name"};
  }
  bool changes = r.method != "GET" && r.method != "HEAD" && r.method != "OPTIONS";
  size_t scheme = r.origin.find("://");
  // The part after the scheme has the same "name:port" form as `hosts`, so one list serves both
  // headers; an Origin of "null" has no scheme and is compared as it stands.
  std::string originHost = scheme == std::string::npos ? r.origin : r.origin.substr(scheme + 3);
  if (changes && !r.origin.empty() && !hostAccepted(originHost)) {
    return Refusal{403, "requests from another site's page are refused"};
  }
  // A state change from a page must say where it comes from; a script with
  // the token needs not.
  bool bearer = !token.empty() && r.authorization.starts_with("Bearer ");
  if (changes && r.origin.empty() && !bearer) {
    return Refusal{403, "a change needs an Origin header of this server (or the token)"};
  }
  // The page and what it needs to ask for the token are open to all.
  bool open = !r.path.starts_with("/api/") || r.path == "/api/login" || r.path == "/api/session";
  if (!open && !authorized(r)) {
    return Refusal{401,
                   "give the server's token: open the page and enter it, or send "
                   "'Authorization: Bearer TOKEN'"};
  }
  return std::nullopt;
}

}  // namespace vexa::hosts
