// Parsing cost of inspection reports: a captured mediainfo report, and one
// synthesised with many streams (the captured stream sections repeated).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "media/media_reader.h"
#include "vexa/diagnostics.h"

namespace {

std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(VEXA_BENCH_FIXTURE_DIR) + "/media/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The captured report with its stream sections repeated `copies` times.
std::string manyStreams(const std::string& report, int copies) {
  // The search includes the newline before "Video", so that only a whole line matches. The + 1
  // below leaves that newline with the general part, and each repeated piece starts at "Video" and
  // runs to the end of the report.
  size_t firstStream = report.find("\nVideo\n");
  // Without a video section there is no point to split at, and the report comes back unrepeated.
  if (firstStream == std::string::npos) return report;
  std::string general = report.substr(0, firstStream + 1);
  std::string streams = report.substr(firstStream + 1);
  std::string out = general;
  for (int i = 0; i < copies; ++i) out += streams;
  return out;
}

void BM_MediainfoCaptured(benchmark::State& state) {
  vexa::setDiagnosticSink(vexa::discardingSink());
  std::string report = readFixture("clip-mkv.mediainfo.txt");
  // The report is read before the loop, so disk time stays out of the figure.
  for (auto _ : state) benchmark::DoNotOptimize(vexa::VXMediaReader::parseResult(report));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * report.size()));
}
BENCHMARK(BM_MediainfoCaptured);

void BM_MediainfoManyStreams(benchmark::State& state) {
  vexa::setDiagnosticSink(vexa::discardingSink());
  std::string report =
      manyStreams(readFixture("clip-mkv.mediainfo.txt"), static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vexa::VXMediaReader::parseResult(report));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * report.size()));
  // The 4 stands for the stream sections in one copy: 25 copies count as 100 streams, 250 as 1000.
  // It is not worked out from the report, so it has to change along with the fixture.
  state.counters["streams"] = static_cast<double>(state.range(0) * 4);
}
// The two sizes are a factor of ten apart; a time that grows by clearly more than ten shows a cost
// that is not linear in the report's length.
BENCHMARK(BM_MediainfoManyStreams)->Arg(25)->Arg(250)->Unit(benchmark::kMillisecond);

void BM_FfmpegCaptured(benchmark::State& state) {
  vexa::setDiagnosticSink(vexa::discardingSink());
  std::string report = readFixture("clip-mkv.ffmpeg.txt");
  for (auto _ : state) benchmark::DoNotOptimize(vexa::VXMediaReader::parseResultFFMPEG(report));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * report.size()));
}
BENCHMARK(BM_FfmpegCaptured);

}  // namespace
