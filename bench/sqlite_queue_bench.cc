// The SQLite job queue without conversions: what draining a queue of N jobs
// (take, then finish, until none is pending) costs per job at N, 10·N and
// 100·N, and what `queue status` reads at those depths. A per-job figure
// that grows with N means some statement reads more than its own job.
// The figures go into docs/PERFORMANCE.md.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "hosts/queue/job_queue.h"
#include "support/temp_dir.h"

namespace {

using vexa::hosts::JobQueue;
using vexa::hosts::JobRecord;

JobRecord sampleJob(int64_t n) {
  JobRecord job;
  job.source = "/srv/media/season-1/episode-" + std::to_string(n) + ".mkv";
  job.destination = "mp4";
  job.outputFolder = "/srv/media/converted/season-1";
  job.options = {"--set", "quality=23"};
  job.definitionHash = "3f2a9c0d5e7b1a4c";
  job.sourceSize = 734003200;
  job.sourceMtime = 1766500000000000000;
  return job;
}

// A queue file of `jobs` pending jobs.
std::unique_ptr<JobQueue> filledQueue(const vexa::test::TempDir& dir, int64_t jobs) {
  auto queue = vexa::hosts::openQueue("sqlite:" + dir.file("queue.db"));
  for (int64_t n = 0; n < jobs; ++n) queue->add(sampleJob(n));
  return queue;
}

// One iteration drains a queue of state.range(0) jobs; the counter is the
// time per job.
void BM_Drain(benchmark::State& state) {
  const int64_t jobs = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    vexa::test::TempDir dir;
    auto queue = filledQueue(dir, jobs);
    state.ResumeTiming();
    while (auto job = queue->take("bench:1:1", 60000)) {
      queue->finish(job->id, "bench:1:1", job->source + ".mp4");
    }
  }
  state.counters["per_job_us"] = benchmark::Counter(
      static_cast<double>(jobs) * 1e-6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Drain)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(
    benchmark::kMillisecond);

// What `queue status` asks the store (counts, running jobs, jobs of another
// definition) with state.range(0) jobs queued, half of them done.
void BM_Status(benchmark::State& state) {
  vexa::test::TempDir dir;
  auto queue = filledQueue(dir, state.range(0));
  for (int64_t n = 0; n < state.range(0) / 2; ++n) {
    auto job = queue->take("bench:1:1", 60000);
    queue->finish(job->id, "bench:1:1", job->source + ".mp4");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(queue->counts());
    benchmark::DoNotOptimize(queue->running());
    benchmark::DoNotOptimize(queue->unfinishedOfOtherDefinition("another"));
  }
}
BENCHMARK(BM_Status)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// What a web page's list asks with state.range(0) jobs queued, half of them
// done: the first 100 pending, the latest 100 done, and the jobs new since
// a look (none); against reading every job, which is what a list without
// pages costs.
void BM_Page(benchmark::State& state) {
  vexa::test::TempDir dir;
  auto queue = filledQueue(dir, state.range(0));
  for (int64_t n = 0; n < state.range(0) / 2; ++n) {
    auto job = queue->take("bench:1:1", 60000);
    queue->finish(job->id, "bench:1:1", job->source + ".mp4");
  }
  using vexa::hosts::JobState;
  int64_t done = queue->counts().done;
  for (auto _ : state) {
    benchmark::DoNotOptimize(queue->page({.state = JobState::Pending, .limit = 100}));
    benchmark::DoNotOptimize(
        queue->page({.state = JobState::Done, .offset = done - 100, .limit = 100}));
    benchmark::DoNotOptimize(queue->page({.afterId = state.range(0), .limit = 500}));
  }
}
BENCHMARK(BM_Page)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ListEveryJob(benchmark::State& state) {
  vexa::test::TempDir dir;
  auto queue = filledQueue(dir, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(queue->list());
}
BENCHMARK(BM_ListEveryJob)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
