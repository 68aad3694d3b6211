#include "hosts/chunks/chunked_run.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "hosts/chunks/assembled_check.h"
#include "hosts/chunks/tool_run.h"
#include "vexa/partial_output.h"

namespace vexa::hosts {
namespace {

// Of the progress, the share the joining and the read-back take.
constexpr double kFinishShare = 0.05;
// Encodes of one chunk whose encoder was killed, before the run fails.
constexpr int kChunkAttempts = 3;

// Seconds of output an "out_time_us=N" progress line reports; none for other lines.
std::optional<double> progressSeconds(const std::string& line) {
  if (!line.starts_with("out_time_us=")) return std::nullopt;
  long long us = std::atoll(line.c_str() + 12);
  return us > 0 ? static_cast<double>(us) / 1e6 : 0.0;
}

}  // namespace

double chunkSeek(const SplitDecision& decision, size_t chunk) {
  if (chunk == 0) return 0.0;
  const VideoIndex& index = decision.index;
  double at = index.seconds(index.pts[decision.chunks[chunk].firstFrame]) - index.fileStart;
  // Rounded down to the microseconds the seek is counted in, so that the
  // keyframe itself is not dropped as being before it. Any earlier point
  // would shift the chunk's clock off the frame grid, and the encoder's
  // constant frame rate would then double a frame.
  return std::max(0.0, std::floor(at * 1e6) / 1e6);
}

std::optional<std::string> runChunked(const SplitDecision& decision, const std::string& outputPath,
                                      int slots, bool replace, ChunkedControl& control) {
  std::filesystem::path output(outputPath);
  std::string folder = output.has_parent_path() ? output.parent_path().string() : ".";
  std::string why;
  std::unique_ptr<PartialOutput> partial =
      PartialOutput::create(folder, output.filename().string(), &why);
  if (!partial) return "cannot write " + outputPath + ": " + why;
  // The concat list names its files from where it lies: all paths absolute.
  const std::string work =
      std::filesystem::absolute(std::filesystem::path(partial->path()).parent_path()).string();
  const std::string extension = output.extension().string();

  const size_t count = decision.chunks.size();
  std::vector<std::string> chunkFiles;
  for (size_t k = 0; k < count; ++k) {
    chunkFiles.push_back(work + "/chunk-" + std::to_string(k) + extension);
  }
  std::mutex lock;
  std::vector<double> done(count, 0.0);  // GUARDED_BY(lock): seconds encoded per chunk
  std::optional<std::string> failure;    // GUARDED_BY(lock): the first failure
  std::atomic<bool> stop{false};         // a chunk failed or the run was cancelled
  std::atomic<size_t> next{0};
  const double total = decision.index.durationSeconds();
  auto report = [&] {
    double sum = 0.0;
    for (size_t k = 0; k < count; ++k) sum += std::min(done[k], decision.chunks[k].seconds);
    control.progress = (1.0 - kFinishShare) * (total > 0 ? sum / total : 0.0);
  };
  auto fail = [&](std::string reason) {
    std::lock_guard<std::mutex> guard(lock);
    if (!failure) failure = std::move(reason);
    stop = true;
  };
  // A watcher turns a cancel from outside into a stop of every tool.
  std::atomic<bool> finished{false};
  std::thread watcher([&] {
    while (!finished) {
      if (control.cancel) {
        fail("stopped");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  auto encodeChunks = [&] {
    for (size_t k; !stop && (k = next++) < count;) {
      const Chunk& chunk = decision.chunks[k];
      for (int attempt = 1;; ++attempt) {
        ToolResult run = runTool(
            chunkArguments(decision.arguments, chunkSeek(decision, k), chunk.frames, chunkFiles[k]),
            [&](const std::string& line) {
              if (std::optional<double> s = progressSeconds(line)) {
                std::lock_guard<std::mutex> guard(lock);
                done[k] = *s;
                report();
              }
            },
            &stop, false);
        if (run.stopped) return;
        if (run.status == 0) break;
        // An encoder killed from outside (out of memory, a stray signal)
        // says nothing about the chunk: it is encoded again from its
        // start. One that ended with an error would end so again.
        if (run.status > 128 && attempt < kChunkAttempts) {
          std::lock_guard<std::mutex> guard(lock);
          done[k] = 0.0;
          report();
          continue;
        }
        fail("chunk " + std::to_string(k + 1) + " of " + std::to_string(count) + ": " +
             toolFailure("ffmpeg", run));
        return;
      }
      std::lock_guard<std::mutex> guard(lock);
      done[k] = chunk.seconds;
      report();
    }
  };
  std::vector<std::thread> workers;
  for (int s = 0; s < std::max(1, slots) && s < static_cast<int>(count); ++s) {
    workers.emplace_back(encodeChunks);
  }
  // The rest is short work beside the video: it runs beside the chunks.
  const std::string restFile = work + "/rest" + extension;
  std::vector<std::string> rest = restArguments(decision.arguments, restFile);
  if (!rest.empty()) {
    ToolResult run = runTool(rest, {}, &stop, false);
    if (!run.stopped && run.status != 0)
      fail("the audio and subtitles: " + toolFailure("ffmpeg", run));
  }
  for (std::thread& worker : workers) worker.join();

  std::optional<std::string> result;
  if (!stop) {
    const std::string listFile = work + "/chunks.ffconcat";
    std::ofstream list(listFile);
    list << concatList(chunkFiles);
    list.close();
    ToolResult join = runTool(assemblyArguments(decision.arguments, listFile,
                                                rest.empty() ? "" : restFile, partial->path()),
                              {}, &stop, false);
    if (!join.stopped && join.status != 0)
      fail("joining the chunks: " + toolFailure("ffmpeg", join));
  }
  if (!stop) {
    ExpectedVideo expected{decision.index.pts.size(), total, decision.index.frameSeconds()};
    if (std::optional<std::string> whole = checkAssembled(partial->path(), expected, &stop)) {
      fail(*whole);
    }
  }
  if (!stop && !partial->commit(replace)) {
    fail(errno == EEXIST && !replace
             ? outputPath + " exists: it appeared while converting and is kept"
             : "cannot write " + outputPath + ": " + std::strerror(errno));
  }
  finished = true;
  watcher.join();
  {
    std::lock_guard<std::mutex> guard(lock);
    result = failure;
  }
  if (!result) control.progress = 1.0;
  return result;
}

}  // namespace vexa::hosts
