// One connection to a Redis server, made (and made again after a drop) on
// demand. Not thread-safe: callers that share one hold their own lock.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hosts/queue/redis_address.h"

struct redisContext;

namespace vexa::hosts {

// A reply, copied out of hiredis so it owns its text.
struct RedisReply {
  enum class Type { Nil, Status, Error, Integer, String, Array };
  Type type = Type::Nil;
  std::string text;  // Status, Error and String replies
  long long integer = 0;
  std::vector<RedisReply> elements;

  bool isNil() const { return type == Type::Nil; }
  bool isArray() const { return type == Type::Array; }
};

// The server cannot be reached or the connection broke; the next command
// connects again, so the caller may retry after a pause.
class RedisUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server answered with an error (a wrong password, a bad command ...).
class RedisCommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server refused the login (a wrong password or user name); the message
// names the server and says so.
class RedisLoginRefused : public RedisCommandError {
 public:
  using RedisCommandError::RedisCommandError;
};

class RedisConnection {
 public:
  // `timeout` bounds connecting and each reply; a blocking read must ask
  // the server for less.
  explicit RedisConnection(RedisAddress address,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5));
  ~RedisConnection();
  RedisConnection(const RedisConnection&) = delete;
  RedisConnection& operator=(const RedisConnection&) = delete;

  // Sends one command and returns its reply. Connects first when there is
  // no connection (then AUTH and SELECT as the address says). Throws
  // RedisUnavailable or RedisCommandError.
  RedisReply command(const std::vector<std::string>& args);

  // Sends all `commands` at once, then reads their replies in order: one
  // round trip. An error reply is returned in its place, not thrown.
  std::vector<RedisReply> pipeline(const std::vector<std::vector<std::string>>& commands);

  // Sends a command the server answers late on purpose (a blocking read
  // that asks it to wait up to `serverWait`), and waits for the reply that
  // long plus the reply timeout, or until the descriptor `interrupt` is
  // readable: then the connection, on which the reply would still come, is
  // dropped and the answer is none. Throws as command() does, and
  // RedisUnavailable when no reply comes in time.
  std::optional<RedisReply> blockingCommand(const std::vector<std::string>& args,
                                            std::chrono::milliseconds serverWait, int interrupt);

  // Connects unless connected. Throws as command() does.
  void ensureConnected();

  // How many times a connection was made; a new one after the first means
  // the server was away (perhaps restarted) in between.
  int connectCount() const { return connectCount_; }

  // Runs a Lua script by its digest, loading it on first use and again
  // after the server forgot it (a restart).
  RedisReply script(const std::string& source, const std::vector<std::string>& keys,
                    const std::vector<std::string>& args);

  const RedisAddress& address() const { return address_; }

 private:
  void connect();
  void drop();
  void append(const std::vector<std::string>& args);
  RedisReply receive();
  RedisReply send(const std::vector<std::string>& args);

  RedisAddress address_;
  std::chrono::milliseconds timeout_;
  redisContext* context_ = nullptr;
  int connectCount_ = 0;
  std::map<std::string, std::string> scriptDigests_;  // source -> SHA1
};

// Pauses between tries after the server went away: doubling from `first`
// up to `longest`.
struct BackOff {
  std::chrono::milliseconds first{100};
  std::chrono::milliseconds longest{2000};
};

// Calls `attempt` until it does not throw RedisUnavailable, pausing with
// `backOff` between tries; rethrows once `keepTrying` returns false.
template <class Attempt>
auto whileUnavailable(Attempt attempt, BackOff backOff, const std::function<bool()>& keepTrying) {
  std::chrono::milliseconds pause = backOff.first;
  for (;;) {
    try {
      return attempt();
    } catch (const RedisUnavailable&) {
      if (!keepTrying()) throw;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, backOff.longest);
    }
  }
}

}  // namespace vexa::hosts
