/*
 * Carries a split conversion through from working files to finished output. Worker threads take
 * chunk numbers from a shared counter while the calling thread encodes the remaining streams; once
 * all are done, the calling thread joins the pieces and commits the result. A failure or a cancel
 * goes through one lambda, which keeps the first reason and raises the stop flag that the tools
 * watch. The join and the commit are skipped once that flag is up.
 */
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

#include "hosts/chunks/chunk_steps.h"
#include "hosts/chunks/film_plan.h"
#include "vexa/partial_output.h"

namespace vexa::hosts {
namespace {

// Of the progress, the share the joining and the read-back take.
constexpr double kFinishShare = 0.05;

}  // namespace

std::optional<std::string> runChunked(const SplitDecision& decision, const std::string& outputPath,
                                      int slots, bool replace, ChunkedControl& control) {
  std::filesystem::path output(outputPath);
  std::string folder = output.has_parent_path() ? output.parent_path().string() : ".";
  std::string why;
  // Made before anything is encoded, because its folder also holds the chunk files, the rest and
  // the concat list.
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
  // Call with the lock held, since it reads every entry of done. Each chunk is capped at its
  // planned seconds so that the sum cannot pass the total; with half the video encoded, progress
  // is 0.95 * 0.5 = 0.475.
  auto report = [&] {
    double sum = 0.0;
    for (size_t k = 0; k < count; ++k) sum += std::min(done[k], decision.chunks[k].seconds);
    control.progress = (1.0 - kFinishShare) * (total > 0 ? sum / total : 0.0);
  };
  // Only the first reason is kept: the stops that follow from it are consequences and must not
  // replace it.
  auto fail = [&](std::string reason) {
    std::lock_guard<std::mutex> guard(lock);
    if (!failure) failure = std::move(reason);
    stop = true;
  };
  // A watcher turns a cancel from outside into a stop of every tool.
  std::atomic<bool> finished{false};
  // Looks every 100 ms, and ends after a cancel or once finished is set.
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
    // The atomic increment gives each chunk to one worker. Testing stop first keeps a worker from
    // taking a new chunk after a failure.
    for (size_t k; !stop && (k = next++) < count;) {
      std::optional<std::string> problem =
          encodeChunk(decision.arguments, chunkRange(decision, k), count, chunkFiles[k], &stop,
                      [&](double seconds) {
                        // The callback comes from several workers at once. A chunk that is run
                        // again reports 0 first, so progress can go back.
                        std::lock_guard<std::mutex> guard(lock);
                        done[k] = seconds;
                        report();
                      });
      if (problem) {
        // Whoever raised the stop flag has already recorded why, so "stopped" adds nothing here.
        if (*problem != "stopped") fail(*problem);
        return;
      }
      // A finished chunk counts in full, whatever its last progress line said.
      std::lock_guard<std::mutex> guard(lock);
      done[k] = decision.chunks[k].seconds;
      report();
    }
  };
  std::vector<std::thread> workers;
  // At least one worker runs even when slots is 0, and never more than there are chunks: 8 slots
  // and 3 chunks make 3 workers.
  for (int s = 0; s < std::max(1, slots) && s < static_cast<int>(count); ++s) {
    workers.emplace_back(encodeChunks);
  }
  // The rest is short work beside the video: it runs beside the chunks.
  const std::string restFile = hasRest(decision.arguments) ? work + "/rest" + extension : "";
  if (!restFile.empty()) {
    std::optional<std::string> problem = encodeRest(decision.arguments, restFile, &stop);
    if (problem && *problem != "stopped") fail(*problem);
  }
  // The join needs complete chunk files, and the workers use this function's locals by reference,
  // so none may outlive this point.
  for (std::thread& worker : workers) worker.join();

  if (!stop) {
    const FilmPlan film = filmPlan(decision, output.filename().string());
    std::optional<std::string> problem =
        joinChunks(film.arguments, film.expected, chunkFiles, restFile, work + "/chunks.ffconcat",
                   partial->path(), &stop);
    if (problem && *problem != "stopped") fail(*problem);
  }
  // The errno test must directly follow the commit, before another call can change it.
  if (!stop && !partial->commit(replace)) {
    fail(errno == EEXIST && !replace
             ? outputPath + " exists: it appeared while converting and is kept"
             : "cannot write " + outputPath + ": " + std::strerror(errno));
  }
  // Must be set before the join below, or without a cancel the watcher would loop forever.
  finished = true;
  watcher.join();
  std::optional<std::string> result;
  {
    std::lock_guard<std::mutex> guard(lock);
    result = failure;
  }
  // The encodes alone bring progress to 0.95 at most; the last share is added only on success.
  if (!result) control.progress = 1.0;
  return result;
}

}  // namespace vexa::hosts
