// A TCP relay on 127.0.0.1 in front of a server on a unix socket, which can
// lose one reply on demand: the request reaches the server and is answered,
// then both connections are cut before the answer is passed on, as when the
// network drops between a command and its reply. The client's next
// connection is relayed as before.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace vexa::test {

class LossyRelay {
 public:
  // Listens on a free port of 127.0.0.1. Throws when it cannot.
  explicit LossyRelay(std::string socketPath);
  ~LossyRelay();
  LossyRelay(const LossyRelay&) = delete;
  LossyRelay& operator=(const LossyRelay&) = delete;

  int port() const { return port_; }

  // The reply to the next request that holds `marker` is lost.
  void loseReplyTo(const std::string& marker);
  // How many replies were lost so far.
  int lost() const { return lost_.load(); }

 private:
  void run();

  std::string socketPath_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};  // written to end run()
  std::mutex mutex_;
  std::string marker_;  // protected by mutex_; "" when no reply is to be lost
  std::atomic<int> lost_{0};
  std::thread thread_;
};

}  // namespace vexa::test
