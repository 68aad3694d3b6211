// How vexa convert waits for its conversions, seen from the system calls it
// makes: once the last tool is reaped and the engine has reported, the
// process ends without another wait that has to run out first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

// The result of a traced call: what follows its last "= ".
std::string resultOf(const std::string& line) {
  size_t equals = line.rfind("= ");
  return equals == std::string::npos ? "" : line.substr(equals + 2);
}

// The calls that wait, and how each one looks when it ended by a clock
// rather than by the event it waited for. A wait that a signal interrupted
// goes on as restart_syscall, which then answers 0 for a sleep that ran out
// or a poll that timed out.
bool endedByTime(const std::string& line) {
  if (line.find("restart_syscall") != std::string::npos) return resultOf(line).rfind("0", 0) == 0;
  return line.find("nanosleep") != std::string::npos ||
         line.find("= 0 (Timeout)") != std::string::npos ||
         line.find("ETIMEDOUT") != std::string::npos;
}

// A wait4 that returned a child's pid: a tool was reaped.
bool reapsATool(const std::string& line) {
  return line.find("wait4") != std::string::npos && std::atoi(resultOf(line).c_str()) > 0;
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;  // its runtime's own thread sleeps in 0.1 s steps
#elif defined(__has_feature)
constexpr bool kThreadSanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadSanitizer = false;
#endif

TEST(ConvertWaitTest, TheCommandEndsRightAfterTheLastReport) {
  if (kThreadSanitizer) GTEST_SKIP() << "the ThreadSanitizer runtime sleeps on a clock of its own";
  if (runProgram({"strace", "-o", "/dev/null", "true"}).status != 0) {
    GTEST_SKIP() << "strace cannot trace here (is ptrace allowed?)";
  }
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path(), "clip.mp4", 1.0);
  ASSERT_FALSE(clip.empty());
  struct Case {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {{"direct", {}}, {"pipe mode", {"--pipe"}}};
  for (const Case& c : cases) {
    TempDir out;
    std::string trace = out.file("trace");
    // LeakSanitizer cannot run under ptrace: a sanitizer build's vexa would
    // abort at its exit check instead of ending.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string noLeakCheck = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0";
    std::vector<std::string> args = {"strace",
                                     "-E",
                                     noLeakCheck,
                                     "-f",
                                     "-qq",
                                     "-o",
                                     trace,
                                     "-e",
                                     "trace=wait4,restart_syscall,poll,ppoll,select,pselect6,clock_"
                                     "nanosleep,nanosleep,futex,exit_group",
                                     VEXA_TEST_BUILD_DIR "/cli/vexa",
                                     "convert",
                                     "-q",
                                     clip,
                                     "--to",
                                     "mkv",
                                     "-o",
                                     out.path()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramRun run = runProgram(args);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    ASSERT_EQ(run.out, out.file("clip.mkv") + "\n") << c.name;

    std::vector<std::string> lines;
    std::istringstream text(readFile(trace));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    size_t lastReap = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (reapsATool(lines[i])) lastReap = i;
    }
    ASSERT_LT(lastReap, lines.size()) << c.name << ": no tool was reaped";
    bool exited = false;
    for (size_t i = lastReap + 1; i < lines.size() && !exited; ++i) {
      EXPECT_FALSE(endedByTime(lines[i])) << c.name << ": a wait on a clock after the last tool:\n"
                                          << lines[i];
      exited = lines[i].find("exit_group") != std::string::npos;
    }
    EXPECT_TRUE(exited) << c.name;
  }
}

}  // namespace
}  // namespace vexa::test
