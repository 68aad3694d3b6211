// The hosts' program runner, with real programs (sh, sleep): what a program
// it starts inherits of the host and what it does not, a cancel, and what
// the caller chooses of a run.
#include "hosts/chunks/tool_run.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace vexa::test {
namespace {

hosts::ToolResult shell(const std::string& script) { return hosts::runTool({"sh", "-c", script}); }

// A script printing the descriptors its shell has open ("0 1 2 "). Each is
// looked at by itself: a pipeline, or a listing of the folder, would hold
// descriptors of its own while it runs.
constexpr const char* kOpenDescriptors =
    "n=0; while [ $n -lt 1024 ]; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; n=$((n+1)); done";

// A descriptor the host opened without close-on-exec, SIGPIPE blocked in
// the calling thread and SIGUSR2 ignored by the process: none of them
// reaches the program.
TEST(ToolRun, AProgramInheritsNoDescriptorNorBlockedOrIgnoredSignal) {
  int stray = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC, as a library might
  ASSERT_GE(stray, 3);
  sigset_t pipe, before;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &before);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGUSR2, &ignore, &previous);

  struct Case {
    const char* what;
    const char* script;
    std::string expected;
  } cases[] = {
      {"descriptors", kOpenDescriptors, "0 1 2 "},
      // Signals 1 to 31; the C library keeps real-time ones of its own.
      {"blocked signals",
       "m=$(sed -n 's/^SigBlk:\\t//p' /proc/$$/status); echo $((0x$m & 0x7fffffff))", "0\n"},
      {"ignored signals",
       "m=$(sed -n 's/^SigIgn:\\t//p' /proc/$$/status); echo $((0x$m & 0x7fffffff))", "0\n"},
  };
  for (const Case& c : cases) {
    hosts::ToolResult r = shell(c.script);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.errors;
    EXPECT_EQ(r.output, c.expected) << c.what;
  }

  sigaction(SIGUSR2, &previous, nullptr);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(stray);
}

// A descriptor handed to one program (a held source) reaches it at its own
// number, with no other of the host's; the next program, not given it,
// does not see it, and the host's copy keeps its close-on-exec flag.
TEST(ToolRun, APassedDescriptorReachesOnlyItsProgram) {
  int stray = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC, as a library might
  int passed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(stray, 3);
  ASSERT_GE(passed, 3);
  hosts::ToolRun run;
  run.argv = {"sh", "-c", kOpenDescriptors};
  run.passedDescriptors = {passed};
  hosts::ToolResult given = hosts::runTool(run);
  EXPECT_EQ(given.status, 0) << given.errors;
  EXPECT_EQ(given.output, "0 1 2 " + std::to_string(passed) + " ");
  run.passedDescriptors.clear();
  hosts::ToolResult other = hosts::runTool(run);
  EXPECT_EQ(other.output, "0 1 2 ");
  EXPECT_EQ(::fcntl(passed, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  ::close(passed);
  ::close(stray);
}

// A cancel stops the program, which does not stop by itself.
TEST(ToolRun, ACancelStopsTheProgram) {
  std::atomic<bool> cancel{false};
  hosts::ToolResult r = hosts::runTool(
      {"sh", "-c", "echo started; exec sleep 1000"}, [&](const std::string&) { cancel = true; },
      &cancel);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.status, 128 + SIGTERM);
}

// The environment given, the program given by path, and the whole of a
// long standard error when asked for (its end otherwise).
TEST(ToolRun, WhatTheCallerChoosesOfTheRun) {
  std::vector<std::string> environment = {"GREETING=hello"};
  hosts::ToolRun run;
  run.argv = {"greeter", "-c", "echo \"$GREETING $0\"; head -c 20000 /dev/zero | tr '\\0' x >&2"};
  run.program = "/bin/sh";
  run.environment = &environment;
  hosts::ToolResult tail = hosts::runTool(run);
  EXPECT_EQ(tail.output, "hello greeter\n");
  EXPECT_LT(tail.errors.size(), 20000u);
  run.wholeErrors = true;
  EXPECT_EQ(hosts::runTool(run).errors.size(), 20000u);

  run.program = "/no/such/program";
  hosts::ToolResult missing = hosts::runTool(run);
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.status, 127);
}

}  // namespace
}  // namespace vexa::test
