// The queue server's password, however it is given (in the URL, in a file,
// in the environment), reaches the server and nothing else: not `ps`, not
// the worker's own environment as /proc shows it, not the tools it starts.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/background_program.h"
#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/redis_server.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSecret = "pw-s3cret";

TEST(QueuePassword, ReachesTheServerAndNoProcessListingOrToolEnvironment) {
  RedisServer server(/*loopbackPort=*/true);
  server.cli({"CONFIG", "SET", "requirepass", kSecret});
  std::string plain = "redis://127.0.0.1:" + std::to_string(server.port());
  std::string withLogin =
      "redis://:" + std::string(kSecret) + "@127.0.0.1:" + std::to_string(server.port());
  TempDir dir, tools;
  std::string passwordFile = dir.file("queue-password");
  // The newline at the end is not part of the password, yet the login must work.
  writeFile(passwordFile, std::string(kSecret) + "\n");
  fs::permissions(passwordFile, fs::perms::owner_read | fs::perms::owner_write);
  std::string clip = makeMp4H264Aac(dir.path(), "clip.mp4", 1.0);
  // An ffmpeg that keeps its environment and, while it converts, waits for
  // the test to look at the worker.
  writeScript(tools.file("ffmpeg"),
              "case \"$*\" in */.vexa-*)\n"
              "  env > " +
                  tools.file("env-$$") +
                  "\n"
                  "  touch " +
                  tools.file("converting") +
                  "\n"
                  "  while [ ! -e " +
                  tools.file("go") +
                  " ]; do sleep 0.05; done;;\n"
                  "esac\n"
                  "exec ffmpeg \"$@\"\n");
  struct Case {
    const char* name;
    std::vector<std::string> options, environment;
  } cases[] = {
      {"in the URL", {"--queue", withLogin}, {}},
      {"in a file", {"--queue", plain, "--queue-password-file", passwordFile}, {}},
      {"in the environment",
       {},
       {"VEXA_QUEUE=" + plain, std::string("VEXA_QUEUE_PASSWORD=") + kSecret}},
      {"in VEXA_QUEUE's URL", {}, {"VEXA_QUEUE=" + withLogin}},
  };
  for (const Case& c : cases) {
    // The row's index, from its address in the array, names a folder of its own: every row writes
    // a clip.mkv.
    std::string out = dir.file(std::string("out-") + std::to_string(&c - cases));
    fs::create_directories(out);
    // Jobs are added with the login in the URL in every row, so only the worker's way of getting
    // the password varies.
    ProgramRun add =
        runVexa({"queue", "add", "--queue", withLogin, clip, "--to", "mkv", "-o", out});
    ASSERT_EQ(add.status, 0) << c.name << "\n" << add.err;
    // Left over from the row before, go would let ffmpeg run through and converting would end the
    // wait below at once.
    fs::remove(tools.file("go"));
    fs::remove(tools.file("converting"));
    std::vector<std::string> args = {VEXA_TEST_BUILD_DIR "/cli/vexa", "-q", "worker"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::vector<std::string> environment = c.environment;
    environment.push_back("VEXA_TOOL_PATH=" + tools.path());
    BackgroundProgram worker(args, environment);
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(tools.file("converting")) && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(tools.file("converting"))) << c.name << "\n" << worker.err();
    std::string proc = "/proc/" + std::to_string(worker.pid());
    EXPECT_EQ(readFile(proc + "/cmdline").find(kSecret), std::string::npos) << c.name;
    // /proc shows the memory the process started with, so taking the variable out with unsetenv
    // alone would still leave the password readable here.
    EXPECT_EQ(readFile(proc + "/environ").find(kSecret), std::string::npos) << c.name;
    // Releases ffmpeg, and with it the worker, which ends when the queue is empty.
    writeFile(tools.file("go"), "");
    EXPECT_EQ(worker.wait(), 0) << c.name << "\n" << worker.err();
    EXPECT_TRUE(fs::exists(out + "/clip.mkv")) << c.name;
    for (const auto& e : fs::directory_iterator(tools.path())) {
      // The folder also holds the script and the two signal files.
      if (!e.path().filename().string().starts_with("env-")) continue;
      std::string env = readFile(e.path());
      EXPECT_EQ(env.find(kSecret), std::string::npos) << c.name << ": " << e.path();
      // The prefix covers VEXA_QUEUE_PASSWORD too: tools get neither variable, with or without a
      // password in it.
      EXPECT_EQ(env.find("VEXA_QUEUE"), std::string::npos) << c.name << ": " << e.path();
      // Removed so that the next row reads only its own dumps.
      fs::remove(e.path());
    }
  }
  // A password file others may read is refused, saying how to fix it.
  fs::permissions(passwordFile, fs::perms::group_read, fs::perm_options::add);
  // Read permission for the group alone is enough for the refusal, and the message names the
  // command that mends it.
  ProgramRun loose =
      runVexa({"queue", "list", "--queue", plain, "--queue-password-file", passwordFile});
  EXPECT_EQ(loose.status, 1);
  EXPECT_NE(loose.err.find("chmod 600 " + passwordFile), std::string::npos) << loose.err;
}

}  // namespace
}  // namespace vexa::test
