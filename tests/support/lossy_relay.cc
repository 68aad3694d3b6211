/*
 * Passes bytes between TCP clients and a unix socket server, on one thread that polls every
 * connection, the listener and a wake pipe. Each accepted client gets a server connection of its
 * own, and the two are always closed together. loseReplyTo hands a marker to that thread under the
 * mutex; the request holding it is forwarded, and the server's next bytes end the pair instead of
 * reaching the client. The destructor wakes the thread through the pipe and joins it before
 * closing what it polls.
 */
#include "support/lossy_relay.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vexa::test {
namespace {

// One client's connection and the server connection made for it.
struct Pair {
  int client = -1;
  int server = -1;
  bool loseNextReply = false;
};

int connectUnix(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed, so leaving out the last byte keeps the path terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error here, where SIGPIPE would end the test program.
    ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

LossyRelay::LossyRelay(std::string socketPath) : socketPath_(std::move(socketPath)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left 0, so bind picks a free one and getsockname reads it back.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot start the relay: ") + std::strerror(errno));
  }
  port_ = ntohs(address.sin_port);
  // Started last, as run() uses the listener and the pipe at once.
  thread_ = std::thread([this] { run(); });
}

LossyRelay::~LossyRelay() {
  char end = 1;
  (void)!::write(wake_[1], &end, 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void LossyRelay::loseReplyTo(const std::string& marker) {
  std::lock_guard lock(mutex_);
  marker_ = marker;
}

void LossyRelay::run() {
  std::vector<Pair> pairs;
  auto cut = [](Pair& pair) {
    ::close(pair.client);
    ::close(pair.server);
    pair.client = pair.server = -1;
  };
  for (;;) {
    // Slot 0 is the wake pipe, slot 1 the listener; pair n has slots 2 + 2n (client) and 3 + 2n
    // (server).
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Pair& pair : pairs) {
      fds.push_back({pair.client, POLLIN, 0});
      fds.push_back({pair.server, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;
    if (fds[1].revents != 0) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      int server = client < 0 ? -1 : connectUnix(socketPath_);
      if (server < 0) {
        if (client >= 0) ::close(client);
      } else {
        pairs.push_back({client, server});
      }
    }
    // Bounded by fds, not pairs: a pair accepted just above has no slot until the next round.
    for (size_t i = 0; i + 2 < fds.size(); i += 2) {
      Pair& pair = pairs[i / 2];
      char buffer[65536];
      // A hang-up or error counts too: the read then fails or returns 0, and the pair is cut.
      if (fds[i + 2].revents != 0) {  // the client asks
        ssize_t got = ::read(pair.client, buffer, sizeof buffer);
        if (got <= 0 || !writeAll(pair.server, buffer, static_cast<size_t>(got))) {
          cut(pair);
          continue;
        }
        std::lock_guard lock(mutex_);
        if (!marker_.empty() && std::string_view(buffer, static_cast<size_t>(got)).find(marker_) !=
                                    std::string_view::npos) {
          pair.loseNextReply = true;
          // One marker costs one reply.
          marker_.clear();
        }
      }
      if (fds[i + 3].revents != 0) {  // the server answers
        ssize_t got = ::read(pair.server, buffer, sizeof buffer);
        if (got > 0 && pair.loseNextReply) {
          // Counted before the cut, so a client that sees its connection end finds the loss
          // already in lost().
          ++lost_;
          cut(pair);
        } else if (got <= 0 || !writeAll(pair.client, buffer, static_cast<size_t>(got))) {
          cut(pair);
        }
      }
    }
    // Erased only now, since removing a pair inside the loop would shift the others against their
    // slots.
    std::erase_if(pairs, [](const Pair& pair) { return pair.client < 0; });
  }
  for (Pair& pair : pairs) cut(pair);
}

}  // namespace vexa::test
