// A host killed outright (SIGKILL, no chance to stop anything) takes its
// tools with it, whichever thread started them. The host here is a forked
// copy of the test that runs a real tool and is then killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"
#include "task/run_task.h"
#include "task/tool_lookup.h"

namespace vexa {
namespace {

using Clock = std::chrono::steady_clock;

class IgnoringCallback : public VXTaskCallback {
 public:
  void processOutput(VXRunTask*, const std::string&) override {}
  bool shouldAbort(VXRunTask*) override { return false; }
};

// Running, and no zombie waiting to be reaped.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  return stat >> pidText >> name >> state && state != "Z" && state != "X";
}

TEST(HostDeathTest, ToolsDieWithAHostKilledOutright) {
  enum class Form { kBlockingOnAThread, kBackground, kRunFull };
  struct Case {
    const char* name;
    Form form;
  } cases[] = {
      {"blocking run on a thread of its own", Form::kBlockingOnAThread},
      {"background run", Form::kBackground},
      {"runFull", Form::kRunFull},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    std::string pidFile = dir.file("tool.pid");
    // Its pid is the sleep's: exec keeps it.
    test::writeScript(dir.file("waiter"),
                      "echo $$ > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\nexec sleep 60\n");
    pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
      setToolDirectories({dir.path()});
      IgnoringCallback callback;
      VXRunTaskPtr task = VXRunTask::createTask("waiter", 0);
      if (c.form == Form::kBackground) {
        task->runWithCallback({pidFile}, &callback, false);
      } else {
        std::thread([&] {
          if (c.form == Form::kRunFull) {
            task->runFull({pidFile});
          } else {
            task->runWithCallback({pidFile}, &callback);
          }
        }).detach();
      }
      ::pause();
      ::_exit(0);
    }
    auto giveUp = Clock::now() + std::chrono::seconds(20);
    pid_t tool = 0;
    while (tool == 0 && Clock::now() < giveUp) {
      std::ifstream(pidFile) >> tool;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);
    ASSERT_GT(tool, 0) << c.name << ": the tool never started";
    while (alive(tool) && Clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(alive(tool)) << c.name << ": the tool outlived its host";
    if (alive(tool)) ::kill(tool, SIGKILL);
  }
}

}  // namespace
}  // namespace vexa
