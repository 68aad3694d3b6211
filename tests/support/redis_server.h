// A private redis-server (Debian's) for one test: its own folder, a unix
// socket there, optionally a free loopback port, append-only file on
// (everysec), no configuration file of the machine's. Stopped with the
// object.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vexa::test {

class RedisServer {
 public:
  // Starts the server and waits until it answers; `loopbackPort` also
  // listens on 127.0.0.1 at a free port. Throws when it does not start.
  explicit RedisServer(bool loopbackPort = false);
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  // redis+unix:///…/redis.sock
  std::string url() const;
  // redis://127.0.0.1:PORT (0 without loopbackPort)
  int port() const { return port_; }
  const std::string& socketPath() const { return socket_; }
  const std::string& folder() const { return dir_.path(); }

  // Stops the server the way an operator would (SIGTERM; it writes its
  // append-only file), or SIGKILL when `abruptly`.
  void stop(bool abruptly = false);
  // Starts it again on the same folder, socket and port.
  void start();
  // redis-cli against this server with `args`; its standard output.
  std::string cli(const std::vector<std::string>& args) const;

 private:
  TempDir dir_;
  std::string socket_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace vexa::test
