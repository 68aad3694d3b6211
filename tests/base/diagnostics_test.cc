/*
 * Captures what the print calls send to a sink and compares the text, first from one thread and
 * then from four. The sinks are shared by the whole process and refer to local variables of a
 * test, so each test puts nullptr back before those go out of scope.
 */
#include "base/diagnostics.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(diag, "Checking ffmpeg\n[");
  // The newline is added by logPrintf(); the diagnostic calls pass their text on unchanged.
  EXPECT_EQ(log, "Parsing Failed - Error #2:x\n");
}

TEST(Diagnostics, ConcurrentWritersKeepEachWriteWhole) {
  std::vector<std::string> writes;
  // The vector has no lock of its own, so this relies on the sink being called by one thread at a
  // time. Four threads of 200 lines must give 800 entries.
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

TEST(Diagnostics, FormatStringHasNoLengthLimit) {
  std::string big(10000, 'x');
  EXPECT_EQ(formatString("<%s>", big.c_str()).size(), 10002u);
}

}  // namespace
}  // namespace vexa
