/*
 * Checks where diagnostic and log text goes when a host has set sinks and when it has not. Sinks
 * outlive the test that sets them and here capture local variables by reference, so each test that
 * sets one clears it with nullptr before those locals go away. The case without sinks redirects
 * the process's own descriptors to temporary files instead.
 */
#include "base/diagnostics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <string>
#include <thread>
#include <vector>

namespace vexa {
namespace {

TEST(Diagnostics, GoToTheSinkTheHostSet) {
  std::string diag, log;
  setDiagnosticSink([&](std::string_view t) { diag.append(t); });
  setLogSink([&](std::string_view t) { log.append(t); });
  diagPrintf("Checking %s\n", "ffmpeg");
  diagWrite("[");
  logPrintf("Parsing Failed - %s", "Error #2:x");
  setDiagnosticSink(nullptr);
  setLogSink(nullptr);
  // Diagnostic text arrives unchanged, while the log call gains the newline its format lacks.
  EXPECT_EQ(diag, "Checking ffmpeg\n[");
  EXPECT_EQ(log, "Parsing Failed - Error #2:x\n");
}

TEST(Diagnostics, ConcurrentWritersKeepEachWriteWhole) {
  std::vector<std::string> writes;
  // This sink takes no lock of its own, so the 4 x 200 = 800 appends rely on the writers calling
  // it one at a time.
  setDiagnosticSink([&](std::string_view t) { writes.emplace_back(t); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) diagPrintf("thread %d line %d\n", t, i);
    });
  }
  for (auto& th : threads) th.join();
  setDiagnosticSink(nullptr);
  ASSERT_EQ(writes.size(), 800u);
  for (const auto& w : writes) EXPECT_EQ(w.rfind("thread ", 0), 0u) << w;
}

// Everything written to descriptor `fd` while `write` runs.
template <typename Write>
std::string capture(int fd, Write write) {
  // Flushed before the switch so that older buffered text stays out of the capture, and again
  // after write() so that its text lands in the file before the descriptor is restored.
  std::fflush(nullptr);
  FILE* file = std::tmpfile();
  int saved = ::dup(fd);
  ::dup2(::fileno(file), fd);
  write();
  std::fflush(nullptr);
  ::dup2(saved, fd);
  ::close(saved);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

TEST(Diagnostics, WithoutSinksNothingReachesStandardOutputAndOnlyWarningsStandardError) {
  auto writeAll = [] {
    diagPrintf("Checking %s\n", "ffmpeg");
    logLine("Finished Read::\nDump\n");
    logWarning("the host's delegate threw from %s", "finishedReadWithError");
  };
  std::string err;
  // The inner capture takes standard error and the outer one standard output, both during a single
  // run of writeAll.
  std::string out = capture(STDOUT_FILENO, [&] { err = capture(STDERR_FILENO, writeAll); });
  EXPECT_EQ(out, "");
  // "date name[pid] warning: text", one line.
  EXPECT_NE(err.find("] warning: the host's delegate threw from finishedReadWithError\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(Diagnostics, TheLogSinkGetsOneLinePerCallAndDiagnosticsWithoutASinkOfTheirOwn) {
  std::vector<std::string> calls;
  setLogSink([&](std::string_view t) { calls.emplace_back(t); });
  logLine("Finished Read::\nfile: a.mp4\n\nvideo: h264\n");
  diagWrite("Matched rule\nmp4\n");
  logWarning("one %s", "warning");
  setLogSink(nullptr);
  // Text is split after each newline, and an empty line still gets a call of its own.
  std::vector<std::string> expected = {"Finished Read::\n", "file: a.mp4\n",  "\n",
                                       "video: h264\n",     "Matched rule\n", "mp4\n",
                                       "one warning\n"};
  EXPECT_EQ(calls, expected);
}

TEST(Diagnostics, FormatStringHasNoLengthLimit) {
  std::string big(10000, 'x');
  EXPECT_EQ(formatString("<%s>", big.c_str()).size(), 10002u);
}

}  // namespace
}  // namespace vexa
