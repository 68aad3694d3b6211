// The audio preview player: how long from loadFile (and play) to the first
// samples handed to the sound output, for a file played directly and for
// one converted first; and the player's share of one core while it plays a
// stereo 44.1 kHz file. SDL's "dummy" output paces like a sound card; set
// SDL_AUDIODRIVER to measure on a real one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "base/diagnostics.h"
#include "task/run_task.h"
#include "vexa/audio_player.h"

namespace vexa {
namespace {

// Clips made once per run by ffmpeg, in a folder removed at exit.
struct Clips {
  std::string folder, wav, flac;
  Clips() {
    if (!std::getenv("SDL_AUDIODRIVER")) ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    folder = (std::filesystem::temp_directory_path() / "vexa-audio-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) std::abort();
    wav = make("tone.wav", "pcm_s16le");
    flac = make("tone.flac", "flac");
  }
  ~Clips() { std::filesystem::remove_all(folder); }
  std::string make(const std::string& name, const std::string& codec) {
    std::string path = folder + "/" + name;
    VXRunTask::createTask("ffmpeg", 0)
        ->runFull({"-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2",
                   "-ac", "2", "-c:a", codec, path});
    return path;
  }
};

const Clips& clips() {
  static Clips made;
  return made;
}

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void LoadToFirstSample(benchmark::State& state, bool converted) {
  setLogSink(discardingSink());
  setDiagnosticSink(discardingSink());
  const std::string& path = converted ? clips().flac : clips().wav;
  for (auto _ : state) {
    VexaAudioPlayer player;
    std::atomic<bool> finished{false};  // on a fast output it may be over before a look
    player.addObserver(VexaAudioPlayer::kPlayFinished, [&](VexaAudioPlayer&) { finished = true; });
    auto start = std::chrono::steady_clock::now();
    player.loadFile(path);
    player.play();
    while (player.currentPosition() == 0.0 && !finished) {
      // Not loading, then nothing to play: once loaded it stays so.
      if (!player.isLoading() && player.state() == 3) {
        state.SkipWithError(player.errorString().c_str());
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
  }
}
BENCHMARK_CAPTURE(LoadToFirstSample, direct_wav, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(LoadToFirstSample, converted_flac, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Plays the 2 s clip to its end; cpu_percent is the process's CPU time over
// the time it played, in percent of one core.
void PlayingCpuShare(benchmark::State& state) {
  const std::string& path = clips().wav;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    VexaAudioPlayer player;
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;  // guarded by mutex
    player.addObserver(VexaAudioPlayer::kPlayFinished, [&](VexaAudioPlayer&) {
      std::lock_guard<std::mutex> guard(mutex);
      finished = true;
      ended.notify_all();
    });
    player.loadFile(path);
    double cpuStart = cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    player.play();
    {
      std::unique_lock<std::mutex> guard(mutex);
      ended.wait(guard, [&] { return finished; });
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    cpu += cpuSeconds() - cpuStart;
    wall += elapsed.count();
  }
  state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
}
BENCHMARK(PlayingCpuShare)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
}  // namespace vexa
