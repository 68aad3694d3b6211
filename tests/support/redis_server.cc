/*
 * Runs a redis-server child in a temporary directory and talks to it over a unix socket there. The
 * constructor settles the socket path and the port once; start() then spawns the server and polls
 * the socket until a PING is answered. stop() signals the child, reaps it and sets pid_ to -1, the
 * mark for "not running". Folder, socket path and port survive a stop, so a later start() finds
 * the same append-only file. Call start() again only after stop(), because it overwrites pid_.
 */
#include "support/redis_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/clip_maker.h"

extern char** environ;

namespace vexa::test {
namespace {

constexpr const char* kServer = "/usr/bin/redis-server";

// Binds to port 0, which makes the kernel choose an unused port, reads the number back and closes
// the socket so that the server can bind the port itself.
int freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// True once the server behind `socketPath` answers PING.
bool answers(const std::string& socketPath) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // Redis accepts a plain line ended by CRLF as a command. The terminating null is not sent, so
    // 6 bytes go out.
    const char ping[] = "PING\r\n";
    // One byte longer than the read below, so the reply stays null-terminated; "+PONG\r\n" is
    // exactly 7 bytes.
    char reply[8] = {};
    ok = ::write(fd, ping, sizeof ping - 1) == sizeof ping - 1 && ::read(fd, reply, 7) > 0 &&
         std::strncmp(reply, "+PONG", 5) == 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

// Without loopbackPort, port_ stays 0, and "--port 0" makes Redis open no TCP port at all.
RedisServer::RedisServer(bool loopbackPort) : socket_(dir_.file("redis.sock")) {
  if (loopbackPort) port_ = freeLoopbackPort();
  start();
}

RedisServer::~RedisServer() { stop(true); }

std::string RedisServer::url() const { return "redis+unix://" + socket_; }

void RedisServer::start() {
  // Options only, so no configuration file of the machine's is read.
  std::vector<std::string> args = {kServer,
                           "--port",
                           std::to_string(port_),
                           "--bind",
                           "127.0.0.1",
                           "--unixsocket",
                           socket_,
                           "--unixsocketperm",
                           "700",
                           "--dir",
                           dir_.path(),
                           "--appendonly",
                           "yes",
                           "--appendfsync",
                           "everysec",
                           "--save",
                           "",
                           "--daemonize",
                           "no",
                           "--databases",
                           "64",
                           "--logfile",
                           dir_.file("redis.log")};
  std::vector<char*> raw;
  for (std::string& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (posix_spawnp(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pid_ < 0) throw std::runtime_error("cannot start " + std::string(kServer));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!answers(socket_)) {
    int status = 0;
    // A result equal to pid_ means the server has already exited, so there is no point in polling
    // until the deadline.
    if (::waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
      stop(true);
      throw std::runtime_error("redis-server did not start: " + readFile(dir_.file("redis.log")));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void RedisServer::stop(bool abruptly) {
  // Lets the destructor follow an explicit stop(). Without it, kill() would get -1, which
  // addresses every process the caller may signal.
  if (pid_ < 0) return;
  ::kill(pid_, abruptly ? SIGKILL : SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string RedisServer::cli(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"redis-cli", "-s", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return captureOutput(argv);
}

}  // namespace vexa::test
