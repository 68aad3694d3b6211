/*
 * A stop signal becomes data through a pipe: the handler records the signal and writes a byte, and
 * that byte is not read back here, so the descriptor stays readable.
 */
#include "common/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace vexa::tools {
namespace {

int pipeFds[2] = {-1, -1};
volatile sig_atomic_t received = 0;

void onStopSignal(int sig) {
  // write may change errno, which the interrupted code may be about to test.
  int saved = errno;
  if (received == 0) received = sig;
  char byte = 1;
  // The pipe is non-blocking: once it holds a byte, further writes may fail.
  [[maybe_unused]] ssize_t n = write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

void installTerminationHandlers() {
  if (pipeFds[0] >= 0) return;
  // The pipe comes before the handlers, because they write to it.
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action = {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int terminationFd() { return pipeFds[0]; }

int terminationSignal() { return received; }

}  // namespace vexa::tools
