// Where a Redis server is and how to log in to it, read from a queue URL.
#pragma once

#include <string>
#include <string_view>

namespace vexa::hosts {

struct RedisAddress {
  std::string host;  // empty when socketPath is set
  int port = 6379;
  std::string socketPath;  // a unix socket instead of host:port
  std::string user;        // empty: the default user
  std::string password;    // a secret: never logged, never part of display()
  int database = 0;

  // The URL without its password, for messages and status lines.
  std::string display() const;
};

// Parses redis://[user:password@]HOST[:PORT][/DB] and, for a server on this
// machine, redis+unix://[user:password@]/PATH/TO/SOCKET[?db=N]. User and
// password may be percent-encoded. Throws std::invalid_argument with a message
// that never contains the password.
RedisAddress parseRedisUrl(std::string_view url);

}  // namespace vexa::hosts
