// A helper encoder sent SIGTERM mid-run stops its ffmpeg child, removes its
// partial output and exits non-zero: the engine cancels conversions so.

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "tools/tool_process.h"

namespace vexa::test {
namespace {

bool gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

struct StopCase {
  const char* tool;
  std::vector<std::string> args;  // "PIPE" and "OUT" are replaced
};

TEST(StopSignal, EndsTheToolAndItsFfmpegChild) {
  const StopCase cases[] = {
      {"ca_convert", {"PIPE", "-o", "OUT"}},
      {"ttaenc", {"-f", "60.00", "-e", "PIPE", "-o", "OUT"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string fifo = dir.file("VexaWorkingFile1-0.wav");
    std::string out =
        dir.file(std::string("out.") + (c.tool == std::string("ttaenc") ? "tta" : "m4a"));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Paced to real time, so the encode cannot end before it is stopped.
    Process writer(wavWriterArgs(fifo, 60.0, /*paced=*/true));
    std::vector<std::string> argv = {toolPath(c.tool)};
    for (const auto& a : c.args) argv.push_back(a == "PIPE" ? fifo : a == "OUT" ? out : a);
    Process tool(argv);
    ASSERT_TRUE(tool.waitForOutput("Completed", 30)) << c.tool;
    std::vector<pid_t> children = tool.children();
    ASSERT_EQ(children.size(), 1u) << c.tool;
    ASSERT_EQ(kill(tool.pid(), SIGTERM), 0) << c.tool;
    Finished run = tool.finish(30);
    EXPECT_EQ(run.status, 128 + SIGTERM) << c.tool << ": " << run.err;
    EXPECT_TRUE(oneLineMessage(c.tool, run.err)) << c.tool << ": " << run.err;
    // The tool reaps its child before exiting; allow for a slow /proc anyway.
    for (int i = 0; i < 100 && !gone(children[0]); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone(children[0])) << c.tool << ": ffmpeg child " << children[0] << " left";
    EXPECT_FALSE(exists(out)) << c.tool;
  }
}

// Killed outright, the tool cannot stop its child: the child must die with
// it instead of encoding on into a file nobody will use.
TEST(StopSignal, FfmpegChildDiesWithAToolKilledOutright) {
  for (const auto& tool : {"ca_convert", "ttaenc"}) {
    TempDir dir;
    std::string fifo = dir.file("VexaWorkingFile1-0.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Process writer(wavWriterArgs(fifo, 60.0, /*paced=*/true));
    std::vector<std::string> argv = {toolPath(tool), fifo, "-o", dir.file("out.m4a")};
    if (tool == std::string("ttaenc"))
      argv = {toolPath(tool), "-e", fifo, "-o", dir.file("out.tta")};
    Process encoder(argv);
    ASSERT_TRUE(encoder.waitForOutput("Completed", 30)) << tool;
    std::vector<pid_t> children = encoder.children();
    ASSERT_EQ(children.size(), 1u) << tool;
    ASSERT_EQ(kill(encoder.pid(), SIGKILL), 0) << tool;
    encoder.finish(30);
    auto running = [](pid_t pid) {
      std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
      size_t end = stat.rfind(')');
      return end != std::string::npos && stat.size() > end + 2 && stat[end + 2] != 'Z';
    };
    for (int i = 0; i < 200 && running(children[0]); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(running(children[0])) << tool << ": ffmpeg child " << children[0] << " left";
    if (running(children[0])) kill(children[0], SIGKILL);
  }
}

// With no writer, ffmpeg waits in open() on the pipe and, restarting that call
// after SIGTERM, would wait for ever: the tool has to kill it.
TEST(StopSignal, EndsAChildBlockedOnAPipeWithoutWriter) {
  TempDir dir;
  std::string fifo = dir.file("VexaWorkingFile1-0.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Process tool({toolPath("ca_convert"), fifo, "-o", dir.file("out.m4a")});
  // Signal only once ffmpeg (its handlers installed) sleeps in the pipe's
  // open(): the kernel names that wait "wait_for_partner".
  std::vector<pid_t> children;
  for (int i = 0; i < 600 && children.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (pid_t child : tool.children()) {
      if (readFile("/proc/" + std::to_string(child) + "/wchan") == "wait_for_partner") {
        children.push_back(child);
      }
    }
  }
  ASSERT_EQ(children.size(), 1u);
  ASSERT_EQ(kill(tool.pid(), SIGTERM), 0);
  Finished run = tool.finish(30);
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  for (int i = 0; i < 100 && !gone(children[0]); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone(children[0])) << "ffmpeg child " << children[0] << " left";
  EXPECT_FALSE(exists(dir.file("out.m4a")));
}

}  // namespace
}  // namespace vexa::test
