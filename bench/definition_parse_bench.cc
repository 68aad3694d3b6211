// Parsing speed of the definition language: the shipped definition and a
// synthetic definition of about 1 MB.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "definition/definition.h"
#include "vexa/diagnostics.h"

namespace {

// Reads in binary so the text is byte for byte what is on disk. The path is joined from two
// adjacent string literals, so VEXA_BENCH_DATA_DIR must be a macro that expands to a literal.
std::string readShipped() {
  std::ifstream in(VEXA_BENCH_DATA_DIR "/converter-definition.vexacnv", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every construct of the language, repeated until the text reaches `bytes`.
std::string synthetic(size_t bytes) {
  // The size is shared out in parts: destinations stop at an eighth of `bytes`, rules at a half
  // and codecs at a quarter. For 1 << 20 that is 131072, 524288 and 262144 bytes. Containers and
  // parameters grow in step with the destinations and are not measured themselves, so the total is
  // only near `bytes`.
  const size_t quarter = bytes / 4;
  std::string destinations = "destinations {\n", containers = "containers {\n", rules = "rules {\n",
              parameters = "parameters {\n", codecs = "codecs {\n";
  for (int i = 0; destinations.size() < quarter / 2; ++i) {
    std::string n = std::to_string(i);
    // The description is written as two quoted strings side by side, so the parser also meets a
    // value made of adjacent strings. Each entry refers to dest0, which the first pass creates.
    destinations +=
        "  dest" + n + " { name = \"Destination " + n +
        "\", description = \"A synthetic \" \"destination\", isvideo = 1, canuse = dest0 }\n";
    containers += "  box" + n + " (ext" + n + ", alt" + n +
                  ") { reader = mediainfo, encoder = ffmpeg, decoder = ffmpeg }\n";
    parameters += "  param" + n + " { default = 1, name = \"Parameter " + n + "\" }\n";
  }
  for (int i = 0; rules.size() < quarter * 2; ++i) {
    std::string n = std::to_string(i);
    // One n runs through the whole block: the audio condition's ifmatch(vN) names the vN that ends
    // the video rule above it, so the two must keep the same number.
    rules += "  destinations (dest" + n + ", other" + n +
             ") {\n"
             "    container { container_type = box" +
             n +
             " OR container_type = * } ==> "
             "{ container_type = box" +
             n +
             " }\n"
             "    video { codec = h264, width <= 1920, height <= 1080 AND fps = * OR PARAM(param" +
             n + ") } ==> { codec = copy } + { codec = h264(main), size = limit(1280, 720) } : v" +
             n +
             "\n"
             "    audio { !PARAM(param" +
             n + ") && (codec = \"aac\" || ifmatch(v" + n +
             ")) } ==> { codec = aac, bits = 128000, channels = limit(2) }\n"
             "  }\n";
  }
  for (int i = 0; codecs.size() < quarter; ++i) {
    std::string n = std::to_string(i);
    codecs +=
        "  codec" + n + " (name" + n + ", \"*" + n + "*\") { default { vcodec = lib" + n +
        ", ffmpeg = \"-preset fast -b $bits -s $size\" } high { ffmpeg = \"-profile high\" } }\n";
  }
  // Each string was opened with its block's header and is closed only here, so the loops above can
  // measure and append without caring about the brace.
  return destinations + "}\n" + containers + "}\n" + rules + "}\n" + parameters + "}\n" + codecs +
         "}\n";
}

// Times parsing from memory. A new definition is made in each iteration, so no parse starts from
// the results of the one before; its construction and destruction are therefore part of the time.
// The diagnostic sink is global, which is why it is set back to nullptr at the end.
void parseText(benchmark::State& state, const std::string& text) {
  vexa::setDiagnosticSink(vexa::discardingSink());
  for (auto _ : state) {
    vexa::VXDefinition definition;
    bool ok = definition.parseText(text);
    // SkipWithError ends the loop at its next check, and the error text is copied out while
    // `definition` is still alive.
    if (!ok) state.SkipWithError(definition.errorText.c_str());
    benchmark::DoNotOptimize(definition.rules.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
  vexa::setDiagnosticSink(nullptr);
}

void BM_ParseShipped(benchmark::State& state) {
  // Static because the library may call this function several times while it settles on an
  // iteration count; the file is then read once.
  static const std::string text = readShipped();
  parseText(state, text);
}
BENCHMARK(BM_ParseShipped)->Unit(benchmark::kMicrosecond);

// Hands parse() the path, where BM_ParseShipped hands over text already in memory, so the gap
// between the two figures is the cost of going through the file.
void BM_ParseShippedFromFile(benchmark::State& state) {
  vexa::setDiagnosticSink(vexa::discardingSink());
  for (auto _ : state) {
    vexa::VXDefinition definition;
    if (!definition.parse(VEXA_BENCH_DATA_DIR "/converter-definition.vexacnv")) {
      state.SkipWithError(definition.errorText.c_str());
    }
  }
  vexa::setDiagnosticSink(nullptr);
}
BENCHMARK(BM_ParseShippedFromFile)->Unit(benchmark::kMicrosecond);

void BM_ParseSynthetic1MB(benchmark::State& state) {
  static const std::string text = synthetic(1 << 20);
  parseText(state, text);
}
BENCHMARK(BM_ParseSynthetic1MB)->Unit(benchmark::kMillisecond);

// The parse happens once, ahead of the loop, so only dump() is timed.
void BM_DumpSynthetic1MB(benchmark::State& state) {
  static const std::string text = synthetic(1 << 20);
  vexa::VXDefinition definition;
  definition.parseText(text);
  for (auto _ : state) benchmark::DoNotOptimize(definition.dump());
}
BENCHMARK(BM_DumpSynthetic1MB)->Unit(benchmark::kMillisecond);

}  // namespace
