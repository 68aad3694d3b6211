// Progress as a terminal shows it, read off the screen of a real terminal
// (tmux): the summary that stays, no cursor codes where they do not
// belong, and what Ctrl-C leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tmux_terminal.h"

namespace vexa::test {
namespace {

using Terminal = TmuxTerminal;

const std::string kVexa = VEXA_TEST_BUILD_DIR "/cli/vexa";

TEST(TerminalProgress, WhatTheScreenShows) {
  TempDir dir;
  std::string a = makeMp4H264Aac(dir.path(), "a.mp4");
  std::string b = makeMp4H264Aac(dir.path(), "b.mp4");
  struct Case {
    const char* name;
    std::string environment;  // before the command
    std::string shown;        // a line of the screen at the end
    bool cursorCodes;
  } cases[] = {
      {"a terminal", "", "2 done, 0 skipped, 0 failed in 00:0", true},
      {"a dumb terminal", "TERM=dumb ", a + ": 0%", false},
      {"colour refused", "NO_COLOR=1 ", b + ": 0%", false},
  };
  for (const Case& c : cases) {
    // A tmux server per case: a new server on the socket of one being killed
    // can be taken down with it, leaving a blank screen.
    TempDir out, session;
    Terminal terminal(session.path());
    terminal.type(c.environment + kVexa + " convert " + a + " " + b + " --to mkv -o " + out.path() +
                  "; echo EXIT=$?");
    ASSERT_TRUE(terminal.shows("EXIT=0")) << c.name << "\n" << terminal.screen();
    std::string screen = terminal.screen();
    EXPECT_NE(screen.find(c.shown), std::string::npos) << c.name << "\n" << screen;
    EXPECT_EQ(screen.find("] "), std::string::npos) << c.name << ": a live line stayed\n" << screen;
    bool codes = terminal.written().find("\033[J") != std::string::npos;
    EXPECT_EQ(codes, c.cursorCodes) << c.name;
  }
}

TEST(TerminalProgress, CtrlCSaysWhatWasCancelledAndWhatWasKept) {
  TempDir dir, out;
  std::string done = makeMp4H264Aac(dir.path(), "short.mp4");
  std::string slow = makeMp4H264Aac(dir.path(), "slow.mp4", 120.0);
  Terminal terminal(dir.path());
  terminal.type(kVexa + " convert " + done + " " + slow + " --to mkv --force --threads 1 -o " +
                out.path() + "; echo EXIT=$?");
  ASSERT_TRUE(terminal.shows("short.mp4: 100%")) << terminal.screen();
  // The running file's line: percent, speed, the engine's fps, the size and
  // bit rate of the output so far, and the times.
  EXPECT_TRUE(terminal.showsLine(
      {"slow.mp4 [", "%  ", "x  ", " fps  ", "iB  ", "bit/s  ", " elapsed, ", " left"}))
      << terminal.screen();
  terminal.press("C-c");
  ASSERT_TRUE(terminal.shows("EXIT=130")) << terminal.screen();
  EXPECT_TRUE(terminal.shows("vexa: stopped: cancelled " + slow +
                             "; kept 1 finished output, every earlier file left as it was"))
      << terminal.screen();
  EXPECT_TRUE(std::filesystem::exists(out.file("short.mkv")));
  EXPECT_FALSE(std::filesystem::exists(out.file("slow.mkv")));
}

// The worker's live tally counts jobs: a job that failed on each of its
// three attempts is one failed job, as `queue status` says.
TEST(TerminalProgress, TheWorkersTallyCountsJobsNotAttempts) {
  TempDir dir, out;
  std::string queue = "sqlite:" + dir.file("queue.db");
  std::string gone = makeMp4H264Aac(dir.path(), "gone.mp4");
  std::string slow = makeMp4H264Aac(dir.path(), "slow.mp4", 120.0);
  for (const std::string& source : {gone, slow}) {
    ASSERT_EQ(runVexa({"queue", "add", "--queue", queue, source, "--to", "mkv", "--force",
                       "--threads", "1", "-o", out.path()})
                  .status,
              0);
  }
  std::filesystem::remove(gone);
  Terminal terminal(dir.path());
  terminal.type(kVexa + " worker --jobs 2 --queue " + queue + "; echo EXIT=$?");
  EXPECT_TRUE(terminal.shows("vexa: " + gone + ": No such file or directory\n"))
      << terminal.screen();
  EXPECT_TRUE(terminal.showsLine({"0 done, 1 failed, 0 skipped"})) << terminal.screen();
  EXPECT_TRUE(terminal.shows(gone + ": No such file or directory (it will be tried again)"))
      << terminal.screen();
  terminal.press("C-c");
  ASSERT_TRUE(terminal.shows("EXIT=130")) << terminal.screen();
}

}  // namespace
}  // namespace vexa::test
