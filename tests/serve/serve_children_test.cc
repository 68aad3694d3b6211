// A server killed outright (SIGKILL: no handler runs) leaves nothing of
// what it started running: the vexa command answering a request dies with
// it, and the tool that command runs dies with the command. The tool is a
// stand-in that only sleeps, so nothing else (a closed pipe) would end it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

#include "serve/served_app.h"
#include "support/clip_maker.h"
#include "support/orphan_keeper.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

TEST(ServeChildren, AServerKilledOutrightLeavesNoCommandNorToolRunning) {
  TempDir bin;
  for (const char* tool : {"mediainfo", "ffprobe"}) {
    writeScript(bin.file(tool), "echo $$ >> '" + bin.file("held") + "'\nexec sleep 600\n");
  }
  const char* path = std::getenv("PATH");
  OrphanKeeper orphans;
  ServedApp app({"--no-worker"}, "", "127.0.0.1:0",
                {"PATH=" + bin.path() + ":" + (path ? path : "")});
  ASSERT_TRUE(app.running()) << app.program->err();
  std::string clip = makeMp4H264Aac(app.file("media"));
  std::thread ask([&] { app.get("/api/info?path=" + clip); });
  pid_t tool = -1;
  waitFor([&] {
    std::string held = readFile(bin.file("held"));
    if (held.find('\n') != std::string::npos) tool = std::atoi(held.c_str());
    return tool > 0;
  });
  if (tool > 0) {
    app.program->signal(SIGKILL);
    EXPECT_EQ(app.program->wait(), 128 + SIGKILL);
  }
  ask.join();
  ASSERT_GT(tool, 0) << "the info command ran no tool: " << app.program->err();
  EXPECT_EQ(orphans.endingSignal(tool), SIGKILL) << "the tool outlived the server";
}

}  // namespace
}  // namespace vexa::test
