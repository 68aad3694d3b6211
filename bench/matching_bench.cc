// Matching a typical file description against the shipped definition, and
// building its ffmpeg argument list.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "base/diagnostics.h"
#include "conversion/conversion.h"

namespace vexa {
namespace {

// Parses on the first call and returns the same object afterwards. Being static, it outlives the
// jobs below, which are given its address.
const VXDefinition& shippedDefinition() {
  static VXDefinition definition;
  // Initialising a static from a lambda makes the parse run exactly once, even if calls come from
  // several threads. There is no benchmark state here to report a failure through, so a definition
  // that does not parse ends the process.
  static const bool parsed = [] {
    if (!definition.parse(VEXA_BENCH_DATA_DIR "/converter-definition.vexacnv")) {
      std::fprintf(stderr, "definition: %s\n", definition.errorText.c_str());
      std::abort();
    }
    return true;
  }();
  (void)parsed;
  return definition;
}

// An MKV with 1080p H.264, 5.1 AC-3 and stereo AAC, and a subtitle.
VXMediaInfoPtr movie() {
  auto media = std::make_shared<VXMediaInfo>();
  media->setFullPath("/media/movie.mkv");
  media->setContainerType("mkv");
  media->setDuration(5400.0);
  media->meta.setTitle("A movie");
  VXVideoInfo* video = media->add_video();
  video->setCodec("AVC");
  video->setWidth(1920);
  video->setHeight(1080);
  video->setFPS(23.976);
  video->setInterlaced(false);
  VXAudioInfo* surround = media->add_audio();
  surround->setCodec("AC-3");
  surround->setChannels(6);
  surround->setBitRate(448000);
  surround->setSampleRate(48000);
  VXAudioInfo* stereo = media->add_audio();
  stereo->setCodec("AAC LC");
  stereo->setChannels(2);
  stereo->setBitRate(128000);
  stereo->setSampleRate(48000);
  media->add_subtitle()->setCodec("UTF-8");
  return media;
}

void BM_MatchMovieForMp4(benchmark::State& state) {
  setDiagnosticSink(discardingSink());
  const VXDefinition& definition = shippedDefinition();
  VXConversion job(movie(), nullptr, &definition);
  // Checked once before the timing starts, so the loop need not test the result and a missing
  // match is reported instead of timed. The loop then repeats the match on the same job.
  if (!job.findConversionMatch("iphone")) state.SkipWithError("no match");
  for (auto _ : state) {
    bool matched = job.findConversionMatch("iphone");
    benchmark::DoNotOptimize(matched);
  }
  state.SetItemsProcessed(state.iterations());
  setDiagnosticSink(nullptr);
}
BENCHMARK(BM_MatchMovieForMp4);

void BM_BuildArgumentsForMp4(benchmark::State& state) {
  setDiagnosticSink(discardingSink());
  const VXDefinition& definition = shippedDefinition();
  VXConversion job(movie(), nullptr, &definition);
  std::vector<std::string> probe;
  // The order matters: the arguments are built from the match the job has just found, and ||
  // leaves out the trial build when there is none. `probe` only serves this check.
  if (!job.findConversionMatch("mp4") || !job.construct_ffmpeg_args(probe, "/out/movie.mp4")) {
    // An empty errorMessage is taken to mean that the match failed, not the building.
    state.SkipWithError(job.errorMessage.empty() ? "no match" : job.errorMessage.c_str());
  }
  for (auto _ : state) {
    // A new vector each time, so every pass starts from an empty list; its allocations count
    // towards the time.
    std::vector<std::string> args;
    bool ok = job.construct_ffmpeg_args(args, "/out/movie.mp4");
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations());
  setDiagnosticSink(nullptr);
}
BENCHMARK(BM_BuildArgumentsForMp4);

}  // namespace
}  // namespace vexa
