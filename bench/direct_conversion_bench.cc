// A direct-path conversion through the driver against running the same
// ffmpeg argument list by hand: what the task runner, the progress parser
// and the job add to a real conversion. Runs alternate, so a change in the
// machine's load hits both sides alike; the figure is the median ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "conversion/conversion.h"
#include "media/media_reader.h"

extern char** environ;

namespace vexa {
namespace {

constexpr char kDefinition[] = R"(
destinations { direct { name = "Direct" } }
containers {
  mp4 ( mp4 ) { reader = mediainfo }
  mkv ( mkv ) { reader = mediainfo }
}
rules {
  destinations ( direct ) {
    container { container_type = * } ==> { container_type = mkv }
    video { codec = * } ==> { codec = mpeg4, force = 1 }
    audio { codec = * } ==> { codec = aac }
  }
}
parameters { unused { default = 0 } }
codecs {
  h264 ( AVC, avc1, h264 ) { default { vcodec = libx264 } }
  mpeg4 ( "MPEG-4 Visual", mpeg4 ) { default { vcodec = mpeg4, ffmpeg = "-q 5" } }
  aac ( AAC, mp4a, aac ) { default { acodec = aac, ffmpeg = "-b $bits" } }
}
)";

// ffmpeg with args, its output thrown away, as a host would run it.
int runByHand(const std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>("ffmpeg")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double secondsOf(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DirectConversionAgainstFfmpegByHand(benchmark::State& state) {
  std::string dir = std::filesystem::temp_directory_path() / "vexa-bench-XXXXXX";
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string clip = dir + "/clip.mp4";
  std::string make =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:d=10 "
      "-f lavfi -i sine=d=10 -c:v libx264 -preset ultrafast -c:a aac -shortest '" +
      clip + "'";
  std::ofstream(dir + "/d.vexacnv") << kDefinition;
  VXDefinition definition;
  if (std::system(make.c_str()) != 0 || !definition.parse((dir + "/d.vexacnv").c_str())) {
    state.SkipWithError("clip or definition could not be made");
    return;
  }
  VXMediaReader reader(&definition);
  VXConversion job(reader.readMediaInfo(clip), nullptr, &definition);
  job.findConversionMatch("direct");
  std::string out = dir + "/out.mkv";
  std::vector<std::string> args;
  job.construct_ffmpeg_args(args, out);

  std::vector<double> ratios;
  bool failed = false;
  for (auto _ : state) {
    // Each side goes first every other time, so neither always meets the
    // caches the other warmed.
    bool driverFirst = ratios.size() % 2 == 0;
    int byHandStatus = 0, driverStatus = 0;
    double byHand = 0;
    if (!driverFirst) byHand = secondsOf([&] { byHandStatus = runByHand(args); });
    double driver = secondsOf([&] { driverStatus = job.convert(out); });
    if (driverFirst) byHand = secondsOf([&] { byHandStatus = runByHand(args); });
    failed = failed || driverStatus != 0 || byHandStatus != 0;
    ratios.push_back(driver / byHand);
    state.SetIterationTime(driver);
  }
  // A conversion that failed at once would make the figure meaningless.
  if (failed) state.SkipWithError("a conversion failed");
  std::sort(ratios.begin(), ratios.end());
  state.counters["median_ratio"] = ratios[ratios.size() / 2];
  state.counters["progress"] = job.getProgress();
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_DirectConversionAgainstFfmpegByHand)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexa
