// A host killed outright (SIGKILL: no handler runs) leaves no program it
// started running: each chunk encoder of a film in chunks, started by
// `convert` or by a worker, dies with it. The encoder is a stand-in that
// only sleeps, so nothing else (a closed pipe) would end it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/background_program.h"
#include "support/film.h"
#include "support/orphan_keeper.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVexa = VEXA_TEST_BUILD_DIR "/cli/vexa";

// The pid the held stand-in wrote to `file`, once it did; -1 otherwise.
pid_t heldPid(const std::string& file) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
       std::chrono::steady_clock::now() < end;) {
    std::string text = readFile(file);
    if (text.find('\n') != std::string::npos) return std::atoi(text.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

struct HostCase {
  const char* name;
  // Starts the host converting `film` into `out`, with `environment`.
  std::function<std::unique_ptr<BackgroundProgram>(const TempDir&, const std::string& film,
                                                   const std::string& out,
                                                   const std::vector<std::string>& environment)>
      start;
};

void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

const HostCase kHosts[] = {
    {"convert",
     [](const TempDir&, const std::string& film, const std::string& out,
        const std::vector<std::string>& environment) {
       return std::make_unique<BackgroundProgram>(
           std::vector<std::string>{kVexa, "-q", "convert", film, "--to", "hevc", "-o", out,
                                    "--chunks", "2"},
           environment);
     }},
    {"worker",
     [](const TempDir& dir, const std::string& film, const std::string& out,
        const std::vector<std::string>& environment) {
       std::string queue = "sqlite:" + dir.file("queue.db");
       ProgramRun add = runProgram({kVexa, "queue", "add", film, "--to", "hevc", "-o", out,
                                    "--chunks", "2", "--queue", queue});
       EXPECT_EQ(add.status, 0) << add.err;
       return std::make_unique<BackgroundProgram>(
           std::vector<std::string>{kVexa, "-q", "worker", "--queue", queue}, environment);
     }},
};

class KilledHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(KilledHostTest, AHostKilledOutrightLeavesNoEncoderRunning) {
  TempDir dir;
  std::string film = makeFilm(dir, "film.mp4", "25", 12);
  ASSERT_FALSE(film.empty());
  std::string out = dir.file("out");
  fs::create_directories(out);
  fs::create_directories(dir.file("bin"));
  std::string real = linesOf(runProgram({"sh", "-c", "command -v ffmpeg"}).out).at(0);
  writeScript(dir.file("bin/ffmpeg"), "case \"$*\" in *\"/chunk-\"*)\n  echo $$ >> '" +
                                          dir.file("held") +
                                          "'\n  exec sleep 600;;\n"
                                          "esac\n"
                                          "exec '" +
                                          real + "' \"$@\"\n");
  const char* path = std::getenv("PATH");

  OrphanKeeper orphans;
  auto host =
      GetParam().start(dir, film, out, {"PATH=" + dir.file("bin") + ":" + (path ? path : "")});
  pid_t encoder = heldPid(dir.file("held"));
  ASSERT_GT(encoder, 0) << "no chunk encoder started: " << host->err();
  host->signal(SIGKILL);
  ASSERT_EQ(host->wait(), 128 + SIGKILL);
  EXPECT_EQ(orphans.endingSignal(encoder), SIGKILL) << "the encoder outlived its host";
}

INSTANTIATE_TEST_SUITE_P(Hosts, KilledHostTest, ::testing::ValuesIn(kHosts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa::test
