/*
 * Turns a queue URL into the fields needed to connect and log in, and turns those fields back into
 * a URL fit for messages. parseRedisUrl checks the scheme, cuts the login off the front, then
 * reads the remainder either as a socket path with an option or as host, port and database. The
 * login goes first because a password may itself contain '/', ':' or '?', which the later splits
 * would take for separators. Error texts are fixed and name only the part at fault, never its
 * content.
 */
#include "hosts/queue/redis_address.h"

#include <charconv>
#include <stdexcept>

namespace vexa::hosts {
namespace {

constexpr std::string_view kTcpScheme = "redis://";
constexpr std::string_view kUnixScheme = "redis+unix://";
constexpr std::string_view kTlsScheme = "rediss://";

// Answers -1 for a character that is no hex digit, so the caller can test both digits of an escape
// together.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `what` names the part for the message; the text itself is never repeated,
// as it may be the password.
std::string percentDecoded(std::string_view text, const char* what) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: in "a%4" the '%' is at 1 and 1 + 2 is not below 3, so
    // it is refused without reading past the end.
    bool complete = i + 2 < text.size();
    int high = complete ? hexDigit(text[i + 1]) : -1;
    int low = complete ? hexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0)
      throw std::invalid_argument(std::string("queue URL: the ") + what +
                                  " has a '%' that is not followed by two hex digits");
    // "%40" gives 4 * 16 + 0 = 64, which is '@'. The loop's own step then passes the last digit.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// The whole text must be one number within low..high. from_chars takes neither leading spaces nor
// '+', and it reports overflow as an error; comparing `end` refuses trailing characters such as
// the "x" of "12x".
int parseNumber(std::string_view text, int low, int high, const std::string& message) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high)
    throw std::invalid_argument(message);
  return value;
}

// Splits "user:password@rest" off the front; a bare "password@" is the
// default user's password, as redis-cli reads it.
std::string_view takeCredentials(std::string_view rest, RedisAddress& address) {
  // The last '@' ends the login, so a password may hold an unescaped one: "me:a@b@host" gives the
  // password "a@b" and the host "host".
  size_t at = rest.rfind('@');
  if (at == std::string_view::npos) return rest;
  std::string_view login = rest.substr(0, at);
  // The first ':' ends the user name, so later ones belong to the password. Splitting comes before
  // decoding, so a "%3A" in the user name does not act as the separator.
  size_t colon = login.find(':');
  if (colon == std::string_view::npos) {
    address.password = percentDecoded(login, "password");
  } else {
    address.user = percentDecoded(login.substr(0, colon), "user name");
    address.password = percentDecoded(login.substr(colon + 1), "password");
  }
  return rest.substr(at + 1);
}

}  // namespace

std::string RedisAddress::display() const {
  std::string login = user.empty() ? "" : user + "@";
  // Database 0 is the default and is left out.
  std::string db = database == 0 ? "" : std::to_string(database);
  if (!socketPath.empty())
    return std::string(kUnixScheme) + login + socketPath + (db.empty() ? "" : "?db=" + db);
  return std::string(kTcpScheme) + login + host + ":" + std::to_string(port) +
         (db.empty() ? "" : "/" + db);
}

RedisAddress parseRedisUrl(std::string_view url) {
  if (url.starts_with(kTlsScheme))
    throw std::invalid_argument(
        "queue URL: rediss:// (TLS) is not supported: this build's hiredis has no TLS; "
        "reach the server through a TLS tunnel (stunnel, ssh -L) and use redis://");
  RedisAddress address;
  bool unixSocket = url.starts_with(kUnixScheme);
  if (!unixSocket && !url.starts_with(kTcpScheme))
    throw std::invalid_argument("queue URL: expected redis://HOST:PORT[/DB]");
  std::string_view rest =
      takeCredentials(url.substr(unixSocket ? kUnixScheme.size() : kTcpScheme.size()), address);

  if (unixSocket) {
    // Without a '?' the position is npos, and substr then takes the whole remainder as the path.
    size_t query = rest.find('?');
    address.socketPath = std::string(rest.substr(0, query));
    if (address.socketPath.empty() || address.socketPath[0] != '/')
      throw std::invalid_argument("queue URL: redis+unix:// needs an absolute socket path");
    if (query != std::string_view::npos) {
      std::string_view option = rest.substr(query + 1);
      if (!option.starts_with("db="))
        throw std::invalid_argument("queue URL: the only option of redis+unix:// is ?db=N");
      address.database = parseNumber(option.substr(3), 0, 1 << 20,
                                     "queue URL: the database must be a number from 0");
    }
    // Returning here keeps the slashes of the socket path away from the database split below.
    return address;
  }

  size_t slash = rest.find('/');
  std::string_view hostPort = rest.substr(0, slash);
  if (slash != std::string_view::npos && slash + 1 < rest.size())
    address.database = parseNumber(rest.substr(slash + 1), 0, 1 << 20,
                                   "queue URL: the database after '/' must be a number from 0");
  // The last ':' starts a port only when no ']' follows it: "[::1]" keeps the default port, while
  // "[::1]:7000" is split after the bracket.
  size_t colon = hostPort.rfind(':');
  // An IPv6 address is written in brackets: [::1]:6379.
  if (colon != std::string_view::npos && hostPort.find(']', colon) == std::string_view::npos) {
    address.port = parseNumber(hostPort.substr(colon + 1), 1, 65535,
                               "queue URL: the port must be a number from 1 to 65535");
    hostPort = hostPort.substr(0, colon);
  }
  if (hostPort.size() >= 2 && hostPort.front() == '[' && hostPort.back() == ']')
    hostPort = hostPort.substr(1, hostPort.size() - 2);
  // Tested after the port and brackets are gone, so ":6379" and "[]" are refused as well.
  if (hostPort.empty()) throw std::invalid_argument("queue URL: the host is missing");
  address.host = std::string(hostPort);
  return address;
}

}  // namespace vexa::hosts
