// The Redis job queue without conversions: how many job lifecycles (add,
// take, renew, claim the output, finish) one redis-server carries with many
// workers at once, how many server commands a job costs, and how much
// server memory a queued job takes. Runs its own redis-server (as the tests
// do); the figures go into docs/SCALING.md.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "hosts/queue/job_queue.h"
#include "hosts/queue/redis_address.h"
#include "hosts/queue/redis_connection.h"
#include "support/redis_server.h"

namespace {

using vexa::hosts::JobQueue;
using vexa::hosts::JobRecord;

vexa::test::RedisServer& server() {
  static vexa::test::RedisServer instance;
  return instance;
}

// A field of INFO's answer ("used_memory", "cmdstat_evalsha" ...).
std::map<std::string, std::string> info(const char* section) {
  vexa::hosts::RedisConnection connection(vexa::hosts::parseRedisUrl(server().url()));
  std::istringstream text(connection.command({"INFO", section}).text);
  std::map<std::string, std::string> fields;
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 1);
  }
  return fields;
}

// Commands the server ran in all, scripts' own calls included, and the
// scripts run (one round trip each).
struct Commands {
  double all = 0, scripts = 0;
};
Commands commandsRun() {
  Commands run;
  for (const auto& [name, value] : info("commandstats")) {
    if (!name.starts_with("cmdstat_")) continue;
    double calls = std::atof(value.substr(value.find('=') + 1).c_str());  // calls=N,...
    run.all += calls;
    if (name == "cmdstat_evalsha") run.scripts += calls;
  }
  return run;
}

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

// One iteration is one job's whole life, by each of state.threads() workers.
void BM_JobLifecycle(benchmark::State& state) {
  auto queue = vexa::hosts::openQueue(server().url());
  std::string worker = "host-" + std::to_string(state.thread_index()) + ":1:1";
  Commands before = state.thread_index() == 0 ? commandsRun() : Commands{};
  for (auto _ : state) {
    queue->add(sampleJob(state.iterations()));
    auto job = queue->take(worker, 60000);
    if (!job) continue;  // another worker took the one just added; it takes ours
    queue->renew(job->id, worker, 60000, 0.5);
    queue->claimOutput(job->id, worker, 60000, job->source + ".mp4");
    queue->finish(job->id, worker, job->source + ".mp4");
  }
  if (state.thread_index() == 0) {
    Commands after = commandsRun();
    double jobs = static_cast<double>(state.iterations() * state.threads());
    state.counters["commands_per_job"] = (after.all - before.all) / jobs;
    state.counters["round_trips_per_job"] = (after.scripts - before.scripts) / jobs;
    queue->removeDone();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JobLifecycle)->Threads(1)->Threads(10)->Threads(100)->UseRealTime()->MinTime(1.0);

// What a worker costs the server while it converts: one renewal per running
// job a second (a third of the lease, at most a second), one report of the
// worker every 5 s.
void BM_WhileConverting(benchmark::State& state) {
  auto queue = vexa::hosts::openQueue(server().url());
  queue->add(sampleJob(0));
  auto job = queue->take("busy:1:1", 60000);
  Commands before = commandsRun();
  for (auto _ : state) queue->renew(job->id, "busy:1:1", 60000, 0.5);
  Commands renewed = commandsRun();
  constexpr int kReports = 1000;
  for (int i = 0; i < kReports; ++i)
    queue->reportWorker({.name = "busy:1:1", .host = "busy", .pid = 1, .running = 1});
  Commands reported = commandsRun();
  // Less the INFO that commandsRun() itself sends.
  state.counters["commands_per_renewal"] =
      (renewed.all - before.all - 1) / static_cast<double>(state.iterations());
  state.counters["commands_per_report"] = (reported.all - renewed.all - 1) / kReports;
  queue->finish(job->id, "busy:1:1", "/out.mp4");
  queue->removeDone();
}
BENCHMARK(BM_WhileConverting)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// 100,000 queued jobs: server memory per job, then a take and a status
// count at that depth.
void BM_HundredThousandQueued(benchmark::State& state) {
  auto queue = vexa::hosts::openQueue(server().url());
  double memoryBefore = std::atof(info("memory")["used_memory"].c_str());
  for (int64_t n = 0; n < 100000; ++n) queue->add(sampleJob(n));
  double memoryAfter = std::atof(info("memory")["used_memory"].c_str());
  for (auto _ : state) {
    auto job = queue->take("deep:1:1", 60000);
    queue->finish(job->id, "deep:1:1", "/out.mp4");
    benchmark::DoNotOptimize(queue->counts());
  }
  state.counters["bytes_per_queued_job"] = (memoryAfter - memoryBefore) / 100000;
}

// `queue list` (and a status that lists) reads every job: at 100,000.
void BM_ListHundredThousand(benchmark::State& state) {
  auto queue = vexa::hosts::openQueue(server().url());
  while (queue->counts().pending < 100000) queue->add(sampleJob(0));
  for (auto _ : state) benchmark::DoNotOptimize(queue->list());
}
BENCHMARK(BM_ListHundredThousand)->Iterations(3)->Unit(benchmark::kMillisecond);

// What a web page's list asks at 100,000 queued jobs: the first 100
// pending, the last 100 of them, and the jobs new since a look (none).
void BM_PageOfHundredThousand(benchmark::State& state) {
  auto queue = vexa::hosts::openQueue(server().url());
  while (queue->counts().pending < 100000) queue->add(sampleJob(0));
  using vexa::hosts::JobState;
  int64_t pending = queue->counts().pending;
  int64_t newest = queue->page({.offset = queue->page({.limit = 0}).total - 1}).jobs.at(0).id;
  for (auto _ : state) {
    benchmark::DoNotOptimize(queue->page({.state = JobState::Pending, .limit = 100}));
    benchmark::DoNotOptimize(
        queue->page({.state = JobState::Pending, .offset = pending - 100, .limit = 100}));
    benchmark::DoNotOptimize(queue->page({.afterId = newest, .limit = 500}));
  }
}
BENCHMARK(BM_PageOfHundredThousand)->Iterations(100)->Unit(benchmark::kMillisecond);

// What `queue status` asks at 100,000 queued jobs: the counts, the running
// jobs, and how many were added with another definition (each unfinished
// job's definition, not its whole record).
void BM_StatusOfHundredThousand(benchmark::State& state) {
  auto queue = vexa::hosts::openQueue(server().url());
  while (queue->counts().pending < 100000) queue->add(sampleJob(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(queue->counts());
    benchmark::DoNotOptimize(queue->running());
    benchmark::DoNotOptimize(queue->unfinishedOfOtherDefinition("another"));
  }
}
BENCHMARK(BM_StatusOfHundredThousand)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HundredThousandQueued)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
