// vexa runs that meet each other or die: two runs at once, a run killed
// outright, and what the next run finds afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/diagnostics.h"
#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/run_traces.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vexa::test {
namespace {

// Every run of a test shares one TMPDIR of the test's own.
class HostFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old) savedTmpdir_ = old;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  void TearDown() override {
    if (savedTmpdir_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", savedTmpdir_.c_str(), 1);
    }
  }

  std::string clip(const std::string& name, double seconds) {
    std::string path = media_.file(name);
    bool made = runFfmpeg({"-f", "lavfi", "-i", formatString("sine=frequency=440:d=%g", seconds),
                           "-c:a", "aac", path},
                          path);
    return made ? path : "";
  }

  // A clip with mpeg4 video and PCM audio, of the kind RIRivodev reads.
  std::string movie(const std::string& name, double seconds) {
    std::string path = media_.file(name);
    bool made =
        runFfmpeg({"-f", "lavfi", "-i", formatString("testsrc=size=160x120:rate=25:d=%g", seconds),
                   "-f", "lavfi", "-i", formatString("sine=frequency=440:d=%g", seconds), "-c:v",
                   "mpeg4", "-c:a", "pcm_s16le", path},
                  path);
    return made ? path : "";
  }

  static double duration(const std::string& path) {
    std::string text = captureOutput(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    return text.empty() ? -1 : std::atof(text.c_str());
  }

  TempDir tmp_, media_;
  std::string savedTmpdir_;
};

// A host definition that reads .avi through RIRivodev into an intermediate
// movie, which ffmpeg then converts to .mkv.
constexpr char kIntermediateDefinition[] = R"(
destinations { quick { name = "Quick" } }
containers {
  avi ( avi ) { reader = mediainfo, decoder = quicktime }
  mkv ( mkv ) { reader = mediainfo }
}
rules {
  destinations ( quick ) {
    container { container_type = * } ==> { container_type = mkv }
    video { codec = * } ==> { codec = h264 }
    audio { codec = * } ==> { codec = aac }
  }
}
parameters { unused { default = 0 } }
codecs {
  h264 ( AVC, avc1, h264 ) { default { vcodec = libx264, ffmpeg = "-preset ultrafast" } }
  mpeg4 ( "MPEG-4 Visual", mpeg4 ) { default { vcodec = mpeg4 } }
  aac ( AAC, mp4a, aac ) { default { acodec = aac } }
  pcm ( PCM, pcm_s16le ) { default { acodec = pcm_s16le } }
}
)";

// The named pipe between ffmpeg and a helper encoder (ttaenc, ca_convert)
// and the intermediate movie once took their names from a per-process
// counter and the current second: two runs started together shared them,
// and one wrote the other's audio.
TEST_F(HostFaultsTest, TwoRunsAtOnceKeepTheirWorkingFilesApart) {
  std::string definition = media_.file("intermediate.vexacnv");
  writeFile(definition, kIntermediateDefinition);
  struct Case {
    const char* to;
    const char* from;  // the sources' extension
    const char* output;
    std::vector<std::string> options;
  } cases[] = {
      {"tta", "m4a", "tta", {}},
      {"m4a", "m4a", "m4a", {}},
      {"quick", "avi", "mkv", {"--definition", definition}},
  };
  const double seconds[] = {2.0, 3.5};
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {
      TempDir out;
      std::string sources[2];
      ProgramRun runs[2];
      std::vector<std::string> args[2];
      for (int i = 0; i < 2; ++i) {
        std::string name = formatString("clip%d-%d.%s", round, i, c.from);
        sources[i] =
            std::string(c.from) == "avi" ? movie(name, seconds[i]) : clip(name, seconds[i]);
        ASSERT_FALSE(sources[i].empty());
        args[i] = c.options;
        args[i].insert(args[i].end(),
                       {"convert", "-q", sources[i], "--to", c.to, "-o", out.path()});
      }
      std::thread first([&] { runs[0] = runVexa(args[0]); });
      runs[1] = runVexa(args[1]);
      first.join();
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(runs[i].status, 0) << c.to << " " << sources[i] << ": " << runs[i].err;
        std::string output = out.file(formatString("clip%d-%d.%s", round, i, c.output));
        EXPECT_NEAR(duration(output), seconds[i], 0.1) << output;
      }
    }
  }
}

// --pipe copies the stream into the output itself; the file must come out
// as every other output does, by the umask.
TEST_F(HostFaultsTest, PipeModeOutputFollowsTheUmask) {
  std::string source = clip("tone.m4a", 1.0);
  ASSERT_FALSE(source.empty());
  struct Case {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {002, 0664}, {077, 0600}};
  for (const Case& c : cases) {
    TempDir out;
    mode_t saved = ::umask(c.umask);
    ProgramRun run = runVexa({"convert", "-q", "--pipe", source, "--to", "mp3", "-o", out.path()});
    ::umask(saved);
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat st;
    ASSERT_EQ(::stat(out.file("tone.mp3").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode) << formatString("umask %03o", c.umask);
  }
}

TEST_F(HostFaultsTest, PipeModeIntoAFullDiskSaysWhy) {
  std::string source = clip("tone.m4a", 3.0);
  ASSERT_FALSE(source.empty());
  SmallDisk disk(16 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  ProgramRun run = runVexa({"convert", "-q", "--pipe", source, "--to", "wav", "-o", disk.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(disk.file("tone.wav")));
}

// What a run left in `folder` under the names of working files and partial
// outputs.
std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".vexa-", 0) == 0 || name.rfind("work-", 0) == 0) names.push_back(name);
  }
  return names;
}

TEST_F(HostFaultsTest, AKilledRunLeavesNoToolRunningAndTheNextRunClearsUp) {
  std::string source = clip("long.m4a", 60.0);
  ASSERT_FALSE(source.empty());
  TempDir out, tools;
  // The real ffmpeg at the pace of playback, so the run is still going
  // when it is killed; the helper encoder's own ffmpeg is paced the same.
  writeScript(tools.file("ffmpeg"), "exec ffmpeg -re \"$@\"\n");
  ::setenv("VEXA_TOOL_PATH", tools.path().c_str(), 1);
  std::string vexa = VEXA_TEST_BUILD_DIR "/cli/vexa";
  std::vector<std::string> args = {vexa, "convert", "-q", source, "--to", "tta", "-o", out.path()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, vexa.c_str(), nullptr, nullptr, argv.data(), environ);
  ::unsetenv("VEXA_TOOL_PATH");
  ASSERT_EQ(spawned, 0);

  // The writer, ttaenc and ttaenc's ffmpeg all name the pipe in TMPDIR.
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (processesMentioning(tmp_.path()).size() < 3 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(processesMentioning(tmp_.path()).size(), 3u) << "the tools did not start";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  while (!processesMentioning(tmp_.path()).empty() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<pid_t> left = processesMentioning(tmp_.path());
  EXPECT_TRUE(left.empty()) << left.size() << " tools outlived their host";
  for (pid_t p : left) ::kill(p, SIGKILL);
  EXPECT_EQ(leftovers(out.path()).size(), 1u) << "the partial output";
  std::string working = tmp_.path() + "/vexaconverter-" + std::to_string(::getuid());
  EXPECT_EQ(leftovers(working).size(), 1u) << "the working folder";

  // The next conversion into that folder finds them nobody's and removes them.
  std::string next = clip("short.m4a", 1.0);
  ProgramRun run = runVexa({"convert", "-q", next, "--to", "mp3", "-o", out.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(leftovers(out.path()).empty());
  EXPECT_TRUE(leftovers(working).empty());
}

// A missing tool is named with the folders searched, instead of "Cannot
// Read File" or "ffmpeg failed with status 127".
TEST_F(HostFaultsTest, AMissingToolIsNamed) {
  std::string source = clip("tone.m4a", 1.0);
  ASSERT_FALSE(source.empty());
  TempDir onlyMediainfo, out;
  ASSERT_EQ(::symlink("/usr/bin/mediainfo", onlyMediainfo.file("mediainfo").c_str()), 0);
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {"no mediainfo", "/nonexistent", {"info", source}, ": mediainfo not found in "},
      {"no ffmpeg",
       onlyMediainfo.path(),
       {"convert", "-q", source, "--to", "mp3", "-o", out.path()},
       ": Error: ffmpeg not found in "},
  };
  std::string savedPath = std::getenv("PATH");
  for (const Case& c : cases) {
    ::setenv("PATH", c.path.c_str(), 1);
    ProgramRun run = runVexa(c.args);
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_NE(run.status, 0) << c.name;
    EXPECT_NE(run.err.find(source + c.error), std::string::npos) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.path + "\n"), std::string::npos) << c.name << ": " << run.err;
  }
}

TEST_F(HostFaultsTest, AFolderEndingInASlashGivesNoDoubledSlash) {
  std::string source = clip("tone.m4a", 1.0);
  ASSERT_FALSE(source.empty());
  TempDir out;
  ProgramRun run = runVexa({"convert", "-q", source, "--to", "mp3", "-o", out.path() + "/"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, out.file("tone.mp3") + "\n");
}

}  // namespace
}  // namespace vexa::test
