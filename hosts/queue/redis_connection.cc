/*
 * Talks to a Redis server over one blocking hiredis context, opened when a call first needs it.
 * Public calls block SIGPIPE, connect if context_ is null, queue commands with append() and read
 * the answers with receive(). A failure of the connection frees the context and throws
 * RedisUnavailable, so the next call starts afresh. An error reply leaves the connection open,
 * except during login. Replies are copied into RedisReply before hiredis frees its own.
 */
#include "hosts/queue/redis_connection.h"

#include <hiredis/hiredis.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace vexa::hosts {
namespace {

timeval toTimeval(std::chrono::milliseconds time) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(time.count() / 1000);
  // Only the part below a second goes here: 1500 ms becomes 1 s and 500000 us.
  tv.tv_usec = static_cast<suseconds_t>((time.count() % 1000) * 1000);
  return tv;
}

// Writing to a server that went away raises SIGPIPE, which would end the
// whole process. While it lives, SIGPIPE is blocked for this thread only (an
// ignored signal would be inherited by the tools the engine starts), and
// one raised meanwhile is consumed; the write itself fails with EPIPE.
class PipeSignalBlock {
 public:
  PipeSignalBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE pending before the block is not ours to consume, so the destructor then leaves it
    // alone.
    alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~PipeSignalBlock() {
    if (!alreadyPending_) {
      timespec none{};
      // The zero timeout makes this return at once when nothing is pending. It must run before the
      // old mask comes back, or the pending signal would be delivered then.
      while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalBlock(const PipeSignalBlock&) = delete;
  PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

 private:
  sigset_t pipe_, previous_;
  bool alreadyPending_ = false;
};

RedisReply copied(const redisReply* reply) {
  RedisReply out;
  switch (reply->type) {
    case REDIS_REPLY_STATUS:
      out.type = RedisReply::Type::Status;
      // The explicit length keeps text with NUL bytes whole.
      out.text.assign(reply->str, reply->len);
      break;
    case REDIS_REPLY_ERROR:
      out.type = RedisReply::Type::Error;
      out.text.assign(reply->str, reply->len);
      break;
    case REDIS_REPLY_INTEGER:
      out.type = RedisReply::Type::Integer;
      out.integer = reply->integer;
      break;
    case REDIS_REPLY_STRING:
      out.type = RedisReply::Type::String;
      out.text.assign(reply->str, reply->len);
      break;
    case REDIS_REPLY_ARRAY:
      out.type = RedisReply::Type::Array;
      for (size_t i = 0; i < reply->elements; ++i)
        out.elements.push_back(copied(reply->element[i]));
      break;
    // Nil, and any type not listed above, stays the default Nil.
    default:
      break;
  }
  return out;
}

}  // namespace

RedisConnection::RedisConnection(RedisAddress address, std::chrono::milliseconds timeout)
    : address_(std::move(address)), timeout_(timeout) {}

RedisConnection::~RedisConnection() { drop(); }

void RedisConnection::drop() {
  if (context_) redisFree(context_);
  context_ = nullptr;
}

void RedisConnection::connect() {
  timeval tv = toTimeval(timeout_);
  context_ = address_.socketPath.empty()
                 ? redisConnectWithTimeout(address_.host.c_str(), address_.port, tv)
                 : redisConnectUnixWithTimeout(address_.socketPath.c_str(), tv);
  if (!context_) throw RedisUnavailable("cannot reach the queue at " + address_.display());
  if (context_->err) {
    // Copied first, because drop() frees the context that holds the text.
    std::string reason = context_->errstr;
    drop();
    throw RedisUnavailable("cannot reach the queue at " + address_.display() + ": " + reason);
  }
  // Counted before the login, so a refused login also raises the count.
  ++connectCount_;
  // The timeout given at connecting does not cover later reads and writes; this one does.
  redisSetTimeout(context_, tv);
  // Notices a server that vanished without closing (a machine switched off).
  if (address_.socketPath.empty()) redisEnableKeepAlive(context_);
  try {
    // AUTH goes before SELECT, since a server that wants a password refuses other commands until
    // then. Without a user it takes the short form, AUTH password.
    if (!address_.password.empty()) {
      std::vector<std::string> auth = {"AUTH"};
      if (!address_.user.empty()) auth.push_back(address_.user);
      auth.push_back(address_.password);
      send(auth);
    }
    if (address_.database != 0) send({"SELECT", std::to_string(address_.database)});
  } catch (const RedisCommandError& e) {
    // The server's words (WRONGPASS, NOAUTH ...) never repeat the password.
    drop();
    throw RedisLoginRefused("the queue at " + address_.display() +
                            " refused the login: " + e.what());
  }
}

// Only adds the command to hiredis's output buffer; nothing is sent yet. The pointers in argv
// borrow from args, which is enough because hiredis formats the command before returning.
void RedisConnection::append(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  std::vector<size_t> lengths;
  for (const std::string& arg : args) {
    argv.push_back(arg.data());
    lengths.push_back(arg.size());
  }
  if (redisAppendCommandArgv(context_, static_cast<int>(argv.size()), argv.data(),
                             lengths.data()) != REDIS_OK) {
    drop();
    throw RedisUnavailable("lost the queue at " + address_.display());
  }
}

RedisReply RedisConnection::receive() {
  void* raw = nullptr;
  // Writes out whatever append() left in the buffer, then blocks for one reply, so each appended
  // command needs exactly one receive().
  if (redisGetReply(context_, &raw) != REDIS_OK || !raw) {
    std::string reason = context_->errstr;
    drop();
    throw RedisUnavailable("lost the queue at " + address_.display() + ": " + reason);
  }
  auto* reply = static_cast<redisReply*>(raw);
  RedisReply out = copied(reply);
  freeReplyObject(reply);
  return out;
}

RedisReply RedisConnection::send(const std::vector<std::string>& args) {
  append(args);
  RedisReply out = receive();
  // The error reply has been read in full, so the connection stays in step and usable.
  if (out.type == RedisReply::Type::Error) throw RedisCommandError(out.text);
  return out;
}

// A context that exists counts as connected, even if the server has gone since; the next command
// finds that out.
void RedisConnection::ensureConnected() {
  PipeSignalBlock block;
  if (!context_) connect();
}

RedisReply RedisConnection::command(const std::vector<std::string>& args) {
  PipeSignalBlock block;
  if (!context_) connect();
  return send(args);
}

std::optional<RedisReply> RedisConnection::blockingCommand(const std::vector<std::string>& args,
                                                           std::chrono::milliseconds serverWait,
                                                           int interrupt) {
  PipeSignalBlock block;
  if (!context_) connect();
  append(args);
  // The command must leave the buffer before poll() waits for its answer. One write may send only
  // part of it, and written turns 1 once the buffer is empty.
  for (int written = 0; !written;) {
    if (redisBufferWrite(context_, &written) != REDIS_OK) {
      std::string reason = context_->errstr;
      drop();
      throw RedisUnavailable("lost the queue at " + address_.display() + ": " + reason);
    }
  }
  // With a serverWait of 2 s and the default timeout of 5 s, the reply has 7 s to arrive.
  auto deadline = std::chrono::steady_clock::now() + serverWait + timeout_;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      drop();
      throw RedisUnavailable("the queue at " + address_.display() + " did not answer");
    }
    pollfd fds[2] = {{context_->fd, POLLIN, 0}, {interrupt, POLLIN, 0}};
    int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // The interrupt is looked at first, so it wins even when a reply is ready too.
    if (fds[1].revents != 0) {
      drop();
      return std::nullopt;
    }
    if (ready != 0) break;  // the reply, the end of the connection, or an error on it
  }
  RedisReply out = receive();
  if (out.type == RedisReply::Type::Error) throw RedisCommandError(out.text);
  return out;
}

std::vector<RedisReply> RedisConnection::pipeline(
    const std::vector<std::vector<std::string>>& commands) {
  PipeSignalBlock block;
  if (!context_) connect();
  for (const auto& args : commands) append(args);
  std::vector<RedisReply> replies;
  // The first receive() sends the whole batch. If the connection breaks midway, the exception
  // discards the replies already read.
  for (size_t i = 0; i < commands.size(); ++i) replies.push_back(receive());
  return replies;
}

RedisReply RedisConnection::script(const std::string& source, const std::vector<std::string>& keys,
                                   const std::vector<std::string>& args) {
  auto run = [&](const std::string& digest) {
    // The key count tells the server where the keys end and the arguments begin.
    std::vector<std::string> call = {"EVALSHA", digest, std::to_string(keys.size())};
    call.insert(call.end(), keys.begin(), keys.end());
    call.insert(call.end(), args.begin(), args.end());
    return command(call);
  };
  auto load = [&] {
    std::string digest = command({"SCRIPT", "LOAD", source}).text;
    scriptDigests_[source] = digest;
    return digest;
  };
  // Digests outlive a reconnect, since they depend on the source alone; whether the server still
  // has the script shows only when it runs.
  auto known = scriptDigests_.find(source);
  std::string digest = known != scriptDigests_.end() ? known->second : load();
  try {
    return run(digest);
  } catch (const RedisCommandError& e) {
    // NOSCRIPT means that nothing was run, so running it again cannot repeat a change. A second
    // failure goes to the caller.
    if (std::string_view(e.what()).starts_with("NOSCRIPT")) return run(load());
    throw;
  }
}

}  // namespace vexa::hosts
