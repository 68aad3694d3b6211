// The runner against small shell scripts standing in for tools: real
// processes, so pipes, signals and exit statuses are the real ones.
#include "task/run_task.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/diagnostics.h"
#include "support/temp_dir.h"
#include "task/tool_lookup.h"

namespace vexa {
namespace {

using Clock = std::chrono::steady_clock;
using test::TempDir;
using test::writeFile;
using test::writeScript;

// Records what the runner delivers; shared with a background run's thread.
class Recorder : public VXTaskCallback {
 public:
  // The hook is copied under the lock but called after it is released. A hook may therefore call
  // output() or polls() on this recorder, which would deadlock on the non-recursive mutex
  // otherwise.
  void processOutput(VXRunTask* task, const std::string& text) override {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      chunks_.push_back(text);
      hook = onChunk;
    }
    if (hook) hook(text);
  }
  // The answer is worked out from everything delivered so far, so once it is true it stays true.
  // The check of answeredTrue_ comes before it is set, which leaves the poll that first says true
  // out of pollsAfterTrue_.
  bool shouldAbort(VXRunTask* task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++polls_;
    if (answeredTrue_) ++pollsAfterTrue_;
    // The size test matters: an empty abortWhenSeen would be found in any text and abort at once.
    bool answer =
        abortFirst || (abortWhenSeen.size() && all().find(abortWhenSeen) != std::string::npos);
    if (answer) answeredTrue_ = true;
    return answer;
  }

  std::vector<std::string> chunks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_;
  }
  std::string output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return all();
  }
  int polls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return polls_;
  }
  int pollsAfterTrue() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pollsAfterTrue_;
  }

  // Set before the run.
  bool abortFirst = false;    // true on the very first poll
  std::string abortWhenSeen;  // true once the output holds this
  // Called with each chunk after it is recorded, on the thread that delivers the output.
  std::function<void(const std::string&)> onChunk;

 private:
  // The caller must hold mutex_. Joining the chunks lets shouldAbort find a text that arrived
  // split over two reads.
  std::string all() const {
    std::string text;
    for (const auto& c : chunks_) text += c;
    return text;
  }
  std::mutex mutex_;
  std::vector<std::string> chunks_;
  int polls_ = 0;
  // Polls made after shouldAbort first answered true; 0 shows that the runner stops asking once it
  // has been told to abort.
  int pollsAfterTrue_ = 0;
  bool answeredTrue_ = false;
};

// Makes the test's own folder the place where tools are looked up, and collects the log in memory
// so that tests can check its wording.
class RunTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setToolDirectories({dir.path()});
    // A background run may log from its own thread while the test reads, hence the lock here and
    // in logText(). The sink captures this fixture, so TearDown must take it away before `log` and
    // its mutex are destroyed.
    setLogSink([this](std::string_view t) {
      std::lock_guard<std::mutex> lock(logMutex);
      log.append(t);
    });
  }
  void TearDown() override { setLogSink(nullptr); }

  // The script lands in the tool directory, so createTask(name) finds it. Writing the same name
  // again replaces the tool for later runs.
  void tool(const std::string& name, const std::string& body) { writeScript(dir.file(name), body); }
  // "late": waits until the file named by its argument exists, prints
  // "late" and exits 5.
  void lateTool() {
    // Holding the tool back on a file lets a test look at a run that is certainly still going,
    // without depending on timing.
    tool("late",
         "while [ ! -e \"$1\" ]; do sleep 0.05; done\n"
         "echo late\n"
         "exit 5\n");
  }
  std::string logText() {
    std::lock_guard<std::mutex> lock(logMutex);
    return log;
  }

  TempDir dir;
  std::mutex logMutex;
  std::string log;
};

// Each script runs twice, once through runFull for its text and once through runWithCallback for
// its status and chunks. A death by signal is reported the shell's way, as 128 plus the signal
// number: kill -9 gives 137.
TEST_F(RunTaskTest, BothFormsDeliverTheCombinedOutputAndTheStatus) {
  struct Case {
    const char* name;
    const char* body;
    std::string output;
    int status;
  } cases[] = {
      {"interleaved", "echo out1; echo err1 >&2; echo out2; echo err2 >&2; exit 3\n",
       "out1\nerr1\nout2\nerr2\n", 3},
      {"no output", "exit 0\n", "", 0},
      {"stderr only", "echo only-err >&2; exit 1\n", "only-err\n", 1},
      {"no final line end", "printf 'a'; sleep 0.2; printf 'b'\n", "ab", 0},
      {"killed by a signal", "echo going; kill -9 $$\n", "going\n", 128 + 9},
  };
  for (const Case& c : cases) {
    tool("t", c.body);
    EXPECT_EQ(VXRunTask::createTask("t", 0)->runFull({}), c.output) << c.name;

    Recorder r;
    auto task = VXRunTask::createTask("t", 0);
    EXPECT_EQ(task->runWithCallback({}, &r), c.status) << c.name;
    EXPECT_EQ(task->lastStatus(), c.status) << c.name;
    EXPECT_EQ(r.output(), c.output) << c.name;
    // A silent tool must cause no delivery at all; an empty chunk would leave output() equal to ""
    // and go unnoticed above.
    if (c.output.empty()) {
      EXPECT_TRUE(r.chunks().empty()) << c.name;
    }
    // Even a tool that exits at once is preceded or accompanied by one question to the callback.
    EXPECT_GE(r.polls(), 1) << c.name;
  }
}

TEST_F(RunTaskTest, ArgumentsReachTheToolUnchangedWhileTheLogQuotesThem) {
  // Brackets around each argument make empty ones and inner spaces visible, and would show any
  // splitting or expansion by a shell.
  tool("argv", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  std::vector<std::string> args = {"-i", "/tmp/My Movie.mov", "a|b", "say \"hi\" now", "", "$HOME",
                                   "*",  "`id`;rm x"};
  Recorder r;
  auto task = VXRunTask::createTask("argv", 0);
  EXPECT_EQ(task->runWithCallback(args, &r), 0);
  EXPECT_EQ(r.output(),
            "[-i]\n[/tmp/My Movie.mov]\n[a|b]\n[say \"hi\" now]\n[]\n[$HOME]\n[*]\n[`id`;rm x]\n");
  // The log line is for reading, not for pasting into a shell. Arguments with a space or '|' get
  // quotes, inner quotes are not escaped, $HOME and * stay bare, and the empty argument shows up
  // as two spaces in a row.
  EXPECT_NE(logText().find("RunWithCallback - argv -i \"/tmp/My Movie.mov\" \"a|b\" "
                           "\"say \"hi\" now\"  $HOME * \"`id`;rm x\" \n"),
            std::string::npos)
      << logText();
  EXPECT_NE(logText().find("runWithCallback::(argv) task path = " + dir.file("argv")),
            std::string::npos)
      << logText();
  EXPECT_EQ(VXRunTask::createTask("argv", 0)->runFull({"x y", "-"}), "[x y]\n[-]\n");
}

// runFull has no status to return, so a missing tool shows there as empty text plus log lines,
// while runWithCallback gives a nonzero status and leaves the reason in launchError().
TEST_F(RunTaskTest, AMissingToolGivesAnEmptyReportOrAFailureStatus) {
  auto task = VXRunTask::createTask("no-such-tool-here", 0);
  EXPECT_EQ(task->runFull({"-f", "x"}), "");
  EXPECT_NE(logText().find("Unable to find task no-such-tool-here\n"), std::string::npos);
  EXPECT_NE(logText().find("runFull::(no-such-tool-here), task path = \n"), std::string::npos);

  Recorder r;
  EXPECT_NE(task->runWithCallback({"a"}, &r), 0);
  EXPECT_NE(task->lastStatus(), 0);
  EXPECT_TRUE(r.chunks().empty());
  EXPECT_NE(logText().find("RunWithCallback - no-such-tool-here a \n"), std::string::npos);
  EXPECT_NE(logText().find("runWithCallback::(no-such-tool-here) task path = \n"),
            std::string::npos)
      << logText();
  // The reason names the tool and where it was looked for.
  EXPECT_EQ(task->launchError().rfind("no-such-tool-here not found in " + dir.path(), 0), 0u)
      << task->launchError();
}

TEST_F(RunTaskTest, AToolThatCannotBeStartedIsAFailureToo) {
  // The file is found and executable, yet execve refuses it, so the failure comes after a
  // successful lookup. The literal is in two pieces because the 'E' would otherwise be read as
  // another hex digit of \x7f.
  writeFile(dir.file("garbage"),
            "\x7f"
            "ELF not really");
  ::chmod(dir.file("garbage").c_str(), 0755);
  auto task = VXRunTask::createTask("garbage", 0);
  EXPECT_EQ(task->runFull({}), "");
  Recorder r;
  EXPECT_NE(task->runWithCallback({}, &r), 0);
  EXPECT_NE(logText().find("Unable to launch task garbage"), std::string::npos) << logText();
  EXPECT_EQ(task->launchError(), "cannot start garbage (execve: Exec format error)");
  // The same task object is run again with a working script under the same name, to show that an
  // old launch error does not stick.
  tool("garbage", "exit 0\n");
  EXPECT_EQ(task->runWithCallback({}, &r), 0);
  EXPECT_EQ(task->launchError(), "") << "a run that started clears it";
}

// The limit of 20 seconds is below the script's sleep of 30, so passing it proves the tool was
// stopped and did not just finish. The single poll shows that the callback is not asked again
// after saying yes.
TEST_F(RunTaskTest, AbortOnTheFirstPollStopsTheToolOnce) {
  tool("long", "echo started; sleep 30; echo never\n");
  Recorder r;
  r.abortFirst = true;
  auto start = Clock::now();
  auto task = VXRunTask::createTask("long", 0);
  int status = task->runWithCallback({}, &r);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(status, 128 + 15);  // SIGTERM's default action
  EXPECT_EQ(r.polls(), 1);
  EXPECT_EQ(r.output().find("never"), std::string::npos);
}

TEST_F(RunTaskTest, AfterAnAbortTheRemainingOutputAndTheToolsStatusArrive) {
  // The trap turns SIGTERM into a last message on both streams and an exit status of its own, so
  // the result must be 7 and not 143.
  tool("polite",
       "trap 'echo terminated; echo bye >&2; exit 7' TERM\n"
       "echo ready\n"
       "while :; do sleep 0.1; done\n");
  Recorder r;
  r.abortWhenSeen = "ready";
  auto task = VXRunTask::createTask("polite", 0);
  EXPECT_EQ(task->runWithCallback({}, &r), 7);
  // The signal goes to the tool's whole process group, so the shell may also
  // report its killed sleep in between.
  std::string out = r.output();
  EXPECT_EQ(out.rfind("ready\n", 0), 0u) << out;
  // Checked first because out.size() - 15 would wrap around on shorter text. The 15 are
  // "terminated\n" (11) and "bye\n" (4).
  ASSERT_GE(out.size(), 15u) << out;
  EXPECT_EQ(out.substr(out.size() - 15), "terminated\nbye\n") << out;
  EXPECT_EQ(r.pollsAfterTrue(), 0);
}

// With SIGTERM ignored the run can end only through the later SIGKILL, hence 128 + 9 = 137.
// "ready" is printed after the trap is set, so the abort cannot arrive before the signal is
// ignored.
TEST_F(RunTaskTest, AToolIgnoringSigtermIsKilledAfterAGracePeriod) {
  tool("stubborn",
       "trap '' TERM\n"
       "echo ready\n"
       "while :; do sleep 0.1; done\n");
  Recorder r;
  r.abortWhenSeen = "ready";
  auto start = Clock::now();
  auto task = VXRunTask::createTask("stubborn", 0);
  EXPECT_EQ(task->runWithCallback({}, &r), 128 + 9);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(r.pollsAfterTrue(), 0);
  EXPECT_NE(logText().find("Task stubborn did not stop after SIGTERM; killing it"),
            std::string::npos);
}

TEST_F(RunTaskTest, ACharacterSplitAcrossReadsArrivesAsTwoBytewiseChunks) {
  // The second byte is written only once the first has been delivered, so
  // the two always come in separate reads.
  tool("split",
       "printf '\\303'\n"
       "while [ ! -e \"$1\" ]; do sleep 0.05; done\n"
       "printf '\\251'\n");
  std::string flag = dir.file("first-byte-seen");
  Recorder r;
  // Creating the flag from inside the delivery is what releases the tool's second printf; the
  // second chunk just writes the file again.
  r.onChunk = [&](const std::string&) { writeFile(flag, ""); };
  EXPECT_EQ(VXRunTask::createTask("split", 0)->runWithCallback({flag}, &r), 0);
  // Octal 303 and 251 are the bytes C3 and A9, which together are one UTF-8 character. Delivered
  // apart, neither is valid alone, so each is taken as a code point of its own: C3 becomes C3 83
  // and A9 becomes C2 A9.
  EXPECT_EQ(r.chunks(), (std::vector<std::string>{"\xC3\x83", "\xC2\xA9"}));
}

TEST_F(RunTaskTest, RunFullKeepsACharacterThePipeSplit) {
  // runFull converts the collected output as a whole. Octal 377 is the byte FF, which is never
  // valid UTF-8, so here every byte is converted singly and FF becomes C3 BF. Without it, in the
  // second script, C3 A9 passes through as the character it is, despite the pause between its
  // bytes.
  tool("split", "printf '\\303'; sleep 0.3; printf '\\251 \\377\\n'\n");
  // One stray byte makes the text bytewise, but nothing is lost.
  EXPECT_EQ(VXRunTask::createTask("split", 0)->runFull({}), "\xC3\x83\xC2\xA9 \xC3\xBF\n");
  tool("split", "printf '\\303'; sleep 0.3; printf '\\251\\n'\n");
  EXPECT_EQ(VXRunTask::createTask("split", 0)->runFull({}), "\xC3\xA9\n");
}

TEST_F(RunTaskTest, TheToolRunsInItsOwnGroupWithOnlyThePipeAndNullInput) {
  // Prints its pid, its /proc stat line and where each of its fds leads.
  tool("probe",
       "echo $$\n"
       "cat /proc/$$/stat; echo\n"
       "for f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink $f)\"; done\n");
  std::string out = VXRunTask::createTask("probe", 0)->runFull({});
  std::istringstream lines(out);
  std::string pid, stat, line;
  std::getline(lines, pid);
  std::getline(lines, stat);
  std::map<std::string, std::string> fds;
  while (std::getline(lines, line)) {
    auto space = line.find(' ');
    // The blank line made by the script's bare echo holds no space and is skipped.
    if (space != std::string::npos) fds[line.substr(0, space)] = line.substr(space + 1);
  }
  // pid (comm) state ppid pgrp ...
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, ppid, pgrp;
  fields >> state >> ppid >> pgrp;
  // Being the leader of a group of its own lets a signal reach the tool and its children without
  // touching the host.
  EXPECT_EQ(pgrp, pid) << stat;
  EXPECT_NE(pgrp, std::to_string(getpgrp()));

  EXPECT_EQ(fds["0"], "/dev/null") << out;
  ASSERT_EQ(fds["1"].rfind("pipe:", 0), 0u) << out;
  // Both streams share one pipe, which is what keeps their lines in the order written.
  EXPECT_EQ(fds["2"], fds["1"]) << out;
  for (const auto& [fd, target] : fds) {
    // The shell may hold other descriptors, such as the script it is reading. What matters is that
    // none of them leads to the pipe, since a stray copy of the write end could delay end-of-file.
    if (fd != "1" && fd != "2") {
      EXPECT_NE(target, fds["1"]) << "fd " << fd << " leaked: " << out;
    }
  }
}

// A descriptor handed on reaches that tool alone, at its own number; the
// host keeps it, and the next tool without it does not see it.
TEST_F(RunTaskTest, APassedDescriptorReachesOnlyItsToolAtItsNumber) {
  writeFile(dir.file("held.txt"), "held\n");
  int fd = ::open(dir.file("held.txt").c_str(), O_RDONLY | O_CLOEXEC);
  // Numbers 0 to 2 are the tool's standard streams, so the passed descriptor must lie above them
  // for this test to mean anything.
  ASSERT_GT(fd, 2);
  tool("probe", "readlink /proc/$$/fd/" + std::to_string(fd) + " || echo closed\n");
  VXRunTaskPtr holder = VXRunTask::createTask("probe", 0);
  holder->passedDescriptors.push_back(fd);
  EXPECT_EQ(holder->runFull({}), dir.file("held.txt") + "\n");
  EXPECT_EQ(VXRunTask::createTask("probe", 0)->runFull({}), "closed\n");
  // Handing the descriptor on must leave the host's own close-on-exec flag set; clearing it there
  // would leak the file into later tools.
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC);
  ::close(fd);
}

// A host's signal settings do not reach its tools, except an ignored
// signal a tool is expected to inherit (nohup's SIGHUP): the tool starts
// with nothing blocked and stops on SIGTERM and on a closed pipe.
TEST_F(RunTaskTest, TheToolStartsWithNothingBlockedAndStopsOnTermAndPipe) {
  // Blocked and ignored signals survive exec, so grep, which replaces the shell, reports in its
  // own status what the tool was started with.
  tool("signals", "exec grep ^Sig /proc/self/status\n");
  struct sigaction ignore {
  }, caught{}, oldHup{}, oldTerm{}, oldPipe{}, oldUsr1{};
  ignore.sa_handler = SIG_IGN;
  // A caught signal falls back to its default at exec, since the handler's code is gone; this one
  // checks that it does not end up ignored.
  caught.sa_handler = [](int) {};
  ::sigaction(SIGHUP, &ignore, &oldHup);
  ::sigaction(SIGTERM, &ignore, &oldTerm);
  ::sigaction(SIGPIPE, &ignore, &oldPipe);
  ::sigaction(SIGUSR1, &caught, &oldUsr1);
  // The mask belongs to the calling thread and the dispositions to the whole process. All are put
  // back right after the run, before any check can leave the test early.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  sigaddset(&blocked, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  std::string out = VXRunTask::createTask("signals", 0)->runFull({});
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::sigaction(SIGHUP, &oldHup, nullptr);
  ::sigaction(SIGTERM, &oldTerm, nullptr);
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
  ::sigaction(SIGUSR1, &oldUsr1, nullptr);

  std::map<std::string, unsigned long long> masks;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    size_t colon = line.find(':');
    if (colon != std::string::npos)
      masks[line.substr(0, colon)] = std::stoull(line.substr(colon + 1), nullptr, 16);
  }
  // The masks are hexadecimal with signal n at bit n - 1: SIGHUP (1) is 0x1 and SIGTERM (15) is
  // 0x4000.
  auto has = [&](const char* mask, int signal) { return (masks[mask] >> (signal - 1)) & 1; };
  // Looked up with count() first, because masks[...] would quietly create a missing entry as 0 and
  // let the checks below pass.
  ASSERT_TRUE(masks.count("SigBlk") && masks.count("SigIgn")) << out;
  EXPECT_EQ(masks["SigBlk"], 0u) << out;
  EXPECT_TRUE(has("SigIgn", SIGHUP)) << out;
  EXPECT_FALSE(has("SigIgn", SIGTERM)) << out;
  EXPECT_FALSE(has("SigIgn", SIGPIPE)) << out;
  EXPECT_FALSE(has("SigIgn", SIGUSR1)) << out;
}

TEST_F(RunTaskTest, BackgroundRunReturnsAtOnceAndItsTaskOutlivesTheCaller) {
  lateTool();
  std::string flag = dir.file("go");
  Recorder r;
  auto task = VXRunTask::createTask("late", 1);
  std::weak_ptr<VXRunTask> watch = task;
  // The 1 reports that the background run has started; it is not the tool's status, which would be
  // 5.
  EXPECT_EQ(task->runWithCallback({flag}, &r, false), 1);
  EXPECT_TRUE(r.chunks().empty());  // the tool waits for the flag
  task.reset();                     // the creator lets go; the thread still holds it
  EXPECT_FALSE(watch.expired());
  writeFile(flag, "");

  auto deadline = Clock::now() + std::chrono::seconds(20);
  // The weak pointer expires when the run's thread drops the last reference. Waiting for that also
  // keeps `r`, which the thread uses through a plain pointer, alive long enough.
  while (!watch.expired() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(r.output(), "late\n");
  EXPECT_NE(logText().find("initWithTask = (0x"), std::string::npos);
  EXPECT_NE(logText().find(") late\n"), std::string::npos);
}

TEST_F(RunTaskTest, WaitForBackgroundRunBlocksUntilTheRunHasReturned) {
  lateTool();
  std::string flag = dir.file("go");
  Recorder r;
  auto task = VXRunTask::createTask("late", 1);
  task->waitForBackgroundRun();  // none runs yet: returns at once
  EXPECT_EQ(task->runWithCallback({flag}, &r, false), 1);
  writeFile(flag, "");
  // After this returns, the status and all the output are in place, so the checks below need no
  // polling.
  task->waitForBackgroundRun();
  EXPECT_EQ(task->lastStatus(), 5);
  EXPECT_EQ(r.output(), "late\n");
}

TEST_F(RunTaskTest, TerminateStopsABackgroundRunFromAnotherThread) {
  tool("long", "echo started; while :; do sleep 0.1; done\n");
  Recorder r;
  auto task = VXRunTask::createTask("long", 1);
  EXPECT_EQ(task->runWithCallback({}, &r, false), 1);
  auto deadline = Clock::now() + std::chrono::seconds(20);
  // Waits for the first output so that terminate() meets a running tool and not one still being
  // started.
  while (r.output().empty() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  task->terminate();
  task->waitForBackgroundRun();
  EXPECT_EQ(task->lastStatus(), 128 + 15);
}

// Stands in for a caller that fails while a tool is running: its first
// chunk raises.
class FailingCallback : public VXTaskCallback {
 public:
  void processOutput(VXRunTask*, const std::string&) override {
    throw std::runtime_error("caller failed");
  }
  bool shouldAbort(VXRunTask*) override { return false; }
};

// The iteration opens a descriptor of its own and counts it too. That adds the same to each call,
// so two counts can be compared but neither is the exact number.
size_t openDescriptorCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Signal 0 sends nothing and just checks that the pid exists. A zombie still counts as existing,
// so ESRCH shows that the tool was reaped as well as ended.
bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST_F(RunTaskTest, ARunLeftByAnExceptionOrACancelLeavesNoToolAndNoDescriptor) {
  // The tool records its pid, then would run for a long time.
  tool("long", "echo $$ > \"$1\"; echo started; exec sleep 60\n");
  // Gives 0 while the file is missing or empty. The callers require a pid above 0, because kill(0,
  // 0) would ask about the test's own process group.
  auto pidOf = [this](const std::string& file) {
    std::string text = test::readFile(dir.file(file));
    return text.empty() ? pid_t(0) : static_cast<pid_t>(std::stol(text));
  };

  {
    SCOPED_TRACE("exception from the callback");
    size_t before = openDescriptorCount();
    FailingCallback failing;
    auto task = VXRunTask::createTask("long", 0);
    // The script writes its pid before it prints, so the file is complete by the time the first
    // chunk makes the callback throw. The exec keeps that pid for the sleep.
    EXPECT_THROW(task->runWithCallback({dir.file("pid1")}, &failing), std::runtime_error);
    pid_t pid = pidOf("pid1");
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(processGone(pid)) << "tool " << pid << " left running or unreaped";
    EXPECT_EQ(openDescriptorCount(), before);
  }
  {
    SCOPED_TRACE("host thread cancelled");
    Recorder r;
    auto task = VXRunTask::createTask("long", 0);
    std::thread host([&] { task->runWithCallback({dir.file("pid2")}, &r); });
    auto deadline = Clock::now() + std::chrono::seconds(20);
    // The cancel should strike while the tool runs, so the thread is cancelled only after output
    // has arrived. Cancellation unwinds the thread's stack under glibc, and join() returns once
    // that is done, so the pid can be checked straight after.
    while (r.output().empty() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(r.output().empty());
    ::pthread_cancel(host.native_handle());
    host.join();
    pid_t pid = pidOf("pid2");
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(processGone(pid)) << "tool " << pid << " left running or unreaped";
  }
}

}  // namespace
}  // namespace vexa
