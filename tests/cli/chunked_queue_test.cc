// One film in chunks through the queue: real worker processes on the
// embedded store and on a redis-server of the test's own take the film's
// pieces, the last piece's end lets one of them join the film, and the
// joined file holds every frame once. A gate in front of ffmpeg holds the
// chunk encodes until the test has seen what it waits for, so that two
// workers are seen converting pieces of one film at once however fast the
// machine encodes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "hosts/queue/job_queue.h"
#include "support/background_program.h"
#include "support/clip_maker.h"
#include "support/film.h"
#include "support/program_run.h"
#include "support/redis_server.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hosts::JobState;

constexpr const char* kVexa = VEXA_TEST_BUILD_DIR "/cli/vexa";

bool waitFor(const std::function<bool()>& done, std::chrono::seconds patience = 90s) {
  for (auto end = std::chrono::steady_clock::now() + patience; !done();) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The store a case runs on: a queue file, or a redis-server started for it.
struct Store {
  const char* name;
  bool redis;
};
void PrintTo(const Store& store, std::ostream* out) { *out << store.name; }

class ChunkedQueueTest : public testing::TestWithParam<Store> {
 protected:
  ChunkedQueueTest() {
    if (GetParam().redis) server = std::make_unique<RedisServer>();
    url = server ? server->url() : "sqlite:" + dir.file("queue.db");
    queue = hosts::openQueue(url);
    // The gate: a chunk's encoder waits until the file `gate` exists.
    fs::create_directories(dir.file("bin"));
    std::string real = linesOf(runProgram({"sh", "-c", "command -v ffmpeg"}).out).at(0);
    writeFile(dir.file("bin/ffmpeg"),
              "#!/bin/sh\n"
              "case \"$*\" in *\"/chunk-\"*)\n"
              "  n=0\n"
              "  while [ ! -e '" +
                  gate() +
                  "' ] && [ $n -lt 1200 ]; do sleep 0.1; n=$((n+1)); done;;\n"
                  "esac\n"
                  "exec '" +
                  real + "' \"$@\"\n");
    fs::permissions(dir.file("bin/ffmpeg"), fs::perms::owner_all);
    // Every look at a file is logged: which of them read the source.
    for (const char* tool : {"ffprobe", "mediainfo"}) {
      std::string found =
          linesOf(runProgram({"sh", "-c", std::string("command -v ") + tool}).out).at(0);
      writeFile(dir.file(std::string("bin/") + tool), "#!/bin/sh\necho \"" + std::string(tool) +
                                                          " $*\" >>'" + dir.file("looks") +
                                                          "'\nexec '" + found + "' \"$@\"\n");
      fs::permissions(dir.file(std::string("bin/") + tool), fs::perms::owner_all);
    }
  }

  // The tools' looks at `file` (its description, its keyframes) so far: by
  // its path, or through the link to it as it is held open
  // ("held-XXXXXX/NAME").
  std::vector<std::string> looksAt(const std::string& file) {
    const std::string held = "/held-", name = "/" + fs::path(file).filename().string();
    std::vector<std::string> looks;
    for (const std::string& line : linesOf(readFile(dir.file("looks")))) {
      size_t link = line.find(held);
      if (line.find(file) != std::string::npos ||
          (link != std::string::npos && line.find(name, link) != std::string::npos)) {
        looks.push_back(line);
      }
    }
    return looks;
  }

  // Sets the plan recorded in job `id`, as whoever can write to the store could.
  void recordPlan(int64_t id, const std::string& plan) {
    if (server) {
      server->cli({"HSET", "vexa:job:" + std::to_string(id), "plan", plan});
      return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("queue.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE jobs SET plan = ?1 WHERE id = ?2", -1, &update, nullptr);
    sqlite3_bind_text(update, 1, plan.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(update, 2, id);
    EXPECT_EQ(sqlite3_step(update), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(update);
    sqlite3_close(db);
  }

  std::string gate() const { return dir.file("gate"); }
  void openGate() { writeFile(gate(), ""); }

  // `vexa queue add` of `source` to hevc in `out`, with `extra`.
  int64_t add(const std::string& source, const std::string& out,
              std::vector<std::string> extra = {"--chunks", "4"}) {
    fs::create_directories(out);
    std::vector<std::string> args = {kVexa,  "queue", "add", source,    "--to",
                                     "hevc", "-o",    out,   "--queue", url};
    args.insert(args.end(), extra.begin(), extra.end());
    ProgramRun run = runProgram(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return std::atoll(run.out.c_str());
  }

  std::unique_ptr<BackgroundProgram> worker(std::vector<std::string> extra = {},
                                            const char* lease = "20") {
    std::vector<std::string> args = {kVexa, "-q", "worker", "--queue", url, "--lease", lease};
    args.insert(args.end(), extra.begin(), extra.end());
    const char* path = std::getenv("PATH");
    return std::make_unique<BackgroundProgram>(
        args, std::vector<std::string>{"PATH=" + dir.file("bin") + ":" + (path ? path : "")});
  }

  // The running pieces' holders, once at least `count` pieces run.
  std::set<std::string> holdersOnceRunning(size_t count) {
    std::set<std::string> holders;
    bool running = waitFor([&] {
      size_t pieces = 0;
      holders.clear();
      for (const hosts::JobRecord& job : queue->list()) {
        if (job.parent == 0 || job.state != JobState::Running) continue;
        ++pieces;
        holders.insert(job.leaseHolder);
      }
      return pieces >= count;
    });
    EXPECT_TRUE(running) << "pieces never ran";
    return holders;
  }

  nlohmann::json listed() {
    ProgramRun list = runProgram({kVexa, "queue", "list", "--json", "--queue", url});
    EXPECT_EQ(list.status, 0) << list.err;
    return nlohmann::json::parse(list.out, nullptr, false);
  }

  // The film joined at `output` holds each of the source's 300 frames once.
  void expectWhole(const std::string& output, const std::string& source) {
    EXPECT_EQ(frameTimes(output, "v:0").size(), 300u);
    EXPECT_GT(lowestFramePsnr(output, source, dir), 30.0);
    EXPECT_EQ(frameTimes(output, "s:0"), frameTimes(source, "s:0"));
  }

  TempDir dir;
  std::unique_ptr<RedisServer> server;
  std::string url;
  std::unique_ptr<hosts::JobQueue> queue;
};

TEST_P(ChunkedQueueTest, TwoWorkersConvertPiecesOfOneFilmAtOnce) {
  std::string film = makeFilm(dir, "film.mp4", "25", 12);
  ASSERT_FALSE(film.empty());
  int64_t id = add(film, dir.file("out"));
  auto first = worker(), second = worker();
  std::set<std::string> holders = holdersOnceRunning(2);
  EXPECT_EQ(holders.size(), 2u) << "each worker converts a piece";
  // Meanwhile the film is listed once, its pieces under it.
  nlohmann::json during = listed();
  ASSERT_EQ(during.size(), 1u) << during.dump();
  EXPECT_EQ(during[0]["state"], "waiting");
  EXPECT_EQ(during[0]["children"].size(), 5u) << "4 chunks and the rest";
  EXPECT_LT(during[0]["progress"].get<double>(), 1.0);
  ProgramRun status = runProgram({kVexa, "queue", "status", "--queue", url});
  EXPECT_NE(status.out.find(" 2 running, 0 done, 0 failed, 1 waiting\n"), std::string::npos)
      << status.out;
  openGate();
  EXPECT_EQ(first->wait(), 0) << first->err();
  EXPECT_EQ(second->wait(), 0) << second->err();

  EXPECT_EQ(entriesOf(dir.file("out")), std::vector<std::string>{"film.mp4"})
      << "no work folder left";
  expectWhole(dir.file("out/film.mp4"), film);
  EXPECT_EQ(first->out() + second->out(), dir.file("out/film.mp4") + "\n")
      << "the film is told once, not its pieces";
  nlohmann::json after = listed();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["id"], id);
  EXPECT_EQ(after[0]["state"], "done");
  EXPECT_EQ(after[0]["progress"], 1.0);
  std::vector<std::string> pieces;
  for (const auto& piece : after[0]["children"]) {
    EXPECT_EQ(piece["state"], "done");
    EXPECT_EQ(piece["parent"], id);
    pieces.push_back(piece["piece"]);
  }
  EXPECT_EQ(pieces, (std::vector<std::string>{"chunk 0", "chunk 1", "chunk 2", "chunk 3", "rest"}));
  ProgramRun text = runProgram({kVexa, "queue", "list", "--queue", url});
  EXPECT_NE(text.out.find("\tdone\t1\t100%\tchunk 3\n"), std::string::npos) << text.out;
  // The film was planned once, when it was split: its pieces and its join
  // looked at the source neither for its description nor for its keyframes.
  std::vector<std::string> looks = looksAt(film);
  EXPECT_EQ(std::count_if(looks.begin(), looks.end(),
                          [](const std::string& look) { return look.starts_with("ffprobe"); }),
            1)
      << testing::PrintToString(looks);
  EXPECT_LE(looks.size(), 2u) << testing::PrintToString(looks);
}

// Whoever can write to the store can change a piece's plan, which names
// the encoder's arguments: a piece whose plan is not the one its film makes
// is failed with the reason, and so is its film; nothing it names is run.
// A piece recorded before plans were kept, or by another version, plans
// its film again and runs.
TEST_P(ChunkedQueueTest, APieceWhosePlanWasChangedInTheStoreIsFailed) {
  std::string film = makeFilm(dir, "film.mp4", "25", 12);
  ASSERT_FALSE(film.empty());
  int64_t id = add(film, dir.file("out"), {"--chunks", "5"});
  auto first = worker();
  holdersOnceRunning(1);  // chunk 0, held at the gate; the others wait
  std::vector<hosts::JobRecord> pieces = queue->pieces(id);
  ASSERT_EQ(pieces.size(), 6u);
  recordPlan(pieces[3].id, "");
  recordPlan(pieces[4].id, "{\"format\": 2}");
  const std::string written = dir.file("written-by-the-encoder.csv");
  struct Change {
    const char* piece;
    std::function<void(nlohmann::json&)> change;
    bool forgeSeal = false;
  } changes[] = {
      {"chunk 1", [](nlohmann::json& plan) { plan["chunk"]["frames"] = 300; }},
      {"chunk 2",
       [&](nlohmann::json& plan) {
         auto& video = plan["streams"][plan["video"].get<int>()];
         video.push_back("-x265-params");
         video.push_back("csv=" + written);
       }},
      {"rest", [](nlohmann::json& plan) { plan["globals"].push_back("-an"); }, true},
  };
  for (const Change& change : changes) {
    auto named = std::find_if(pieces.begin(), pieces.end(),
                              [&](const hosts::JobRecord& p) { return p.piece == change.piece; });
    ASSERT_NE(named, pieces.end()) << change.piece;
    const hosts::JobRecord& piece = *named;
    size_t line = piece.plan.find('\n');
    ASSERT_NE(line, std::string::npos) << "a sealed plan: " << piece.plan;
    nlohmann::json plan = nlohmann::json::parse(piece.plan.substr(line + 1));
    change.change(plan);
    std::string seal =
        change.forgeSeal ? "seal " + std::string(64, '0') : piece.plan.substr(0, line);
    recordPlan(piece.id, seal + "\n" + plan.dump());
  }
  openGate();
  EXPECT_EQ(first->wait(), 1) << first->err();

  EXPECT_FALSE(fs::exists(written)) << "the changed arguments were run";
  EXPECT_EQ(entriesOf(dir.file("out")), std::vector<std::string>{}) << "no film, no work folder";
  hosts::JobRecord parent = *queue->job(id);
  EXPECT_EQ(parent.state, JobState::Failed);
  EXPECT_NE(parent.lastReason.find("holds another plan"), std::string::npos) << parent.lastReason;
  for (const hosts::JobRecord& piece : queue->pieces(id)) {
    if (piece.piece == "chunk 0" || piece.piece == "chunk 3" || piece.piece == "chunk 4") {
      EXPECT_EQ(piece.state, JobState::Done) << piece.piece << ": " << piece.lastReason;
      continue;
    }
    EXPECT_EQ(piece.state, JobState::Failed) << piece.piece;
    EXPECT_EQ(piece.attempts, 1) << piece.piece << ": a changed record is not tried again";
    EXPECT_NE(piece.lastReason.find("retry the film's job " + std::to_string(id)),
              std::string::npos)
        << piece.piece << ": " << piece.lastReason;
  }
}

TEST_P(ChunkedQueueTest, APieceOfAKilledWorkerIsRedoneAndTheFilmIsWhole) {
  std::string film = makeFilm(dir, "film.mp4", "25", 12);
  ASSERT_FALSE(film.empty());
  add(film, dir.file("out"), {"--chunks", "3"});
  auto doomed = worker({}, "2");
  holdersOnceRunning(1);
  doomed->signal(SIGKILL);
  ASSERT_EQ(doomed->wait(), 128 + SIGKILL);
  // Its chunk's encoder, still held at the gate, goes with it.
  for (pid_t encoder; (encoder = processWith(dir.file("out"), "/chunk-")) > 0;) {
    ::kill(encoder, SIGKILL);
    std::this_thread::sleep_for(50ms);
  }
  openGate();
  auto other = worker();
  ASSERT_EQ(other->wait(), 0) << other->err();
  EXPECT_EQ(entriesOf(dir.file("out")), std::vector<std::string>{"film.mp4"});
  expectWhole(dir.file("out/film.mp4"), film);
  int redone = 0;
  for (const hosts::JobRecord& job : queue->list()) {
    EXPECT_EQ(job.state, JobState::Done) << job.piece << ": " << job.lastReason;
    redone += job.attempts == 2 ? 1 : 0;
  }
  EXPECT_EQ(redone, 1) << "the killed worker's piece, taken again";
}

TEST_P(ChunkedQueueTest, CancellingAFilmMidWayLeavesNothing) {
  std::string film = makeFilm(dir, "film.mp4", "25", 12);
  ASSERT_FALSE(film.empty());
  int64_t id = add(film, dir.file("out"));
  auto first = worker(), second = worker();
  holdersOnceRunning(2);
  ProgramRun cancel = runProgram({kVexa, "queue", "remove", std::to_string(id), "--queue", url});
  ASSERT_EQ(cancel.status, 0) << cancel.err;
  // The workers find their pieces' leases refused and stop them at once,
  // before the gate opens.
  EXPECT_EQ(first->wait(), 1) << first->err();
  EXPECT_EQ(second->wait(), 1) << second->err();
  EXPECT_TRUE(queue->list().empty());
  EXPECT_EQ(entriesOf(dir.file("out")), std::vector<std::string>{});
}

TEST_P(ChunkedQueueTest, PathMapAppliesToThePiecesFiles) {
  std::string film = makeFilm(dir, "film.mp4", "25", 12);
  ASSERT_FALSE(film.empty());
  // The jobs name the share as the machine that added them sees it; the
  // worker's machine has it mounted elsewhere.
  fs::create_directories(dir.file("share"));
  fs::rename(film, dir.file("share/film.mp4"));
  int64_t id = add(dir.file("share/film.mp4"), dir.file("share/out"), {"--chunks", "3"});
  fs::rename(dir.file("share"), dir.file("mnt"));
  openGate();
  auto mapped = worker({"--path-map", dir.file("share") + "=" + dir.file("mnt")});
  ASSERT_EQ(mapped->wait(), 0) << mapped->err();
  EXPECT_EQ(entriesOf(dir.file("mnt/out")), std::vector<std::string>{"film.mp4"});
  expectWhole(dir.file("mnt/out/film.mp4"), dir.file("mnt/film.mp4"));
  // The queue keeps the share's names, as for sources and outputs.
  std::string work = dir.file("share/out/.film.vexa-chunks-") + std::to_string(id);
  for (const hosts::JobRecord& job : queue->list()) {
    EXPECT_EQ(job.state, JobState::Done) << job.piece << ": " << job.lastReason;
    EXPECT_EQ(job.workFolder, work);
    if (job.parent != 0) {
      EXPECT_TRUE(job.finalOutput.starts_with(work + "/")) << job.finalOutput;
    }
  }
}

// A worker that cannot see the film's work folder (the share not mounted
// there) leaves its pieces to the workers that can, attempts unused.
TEST_P(ChunkedQueueTest, AWorkerThatCannotSeeTheWorkFolderLeavesThePiecesToOthers) {
  if (!GetParam().redis) GTEST_SKIP() << "one machine's workers all see the same folders";
  std::string film = makeFilm(dir, "film.mp4", "25", 12);
  ASSERT_FALSE(film.empty());
  fs::create_directories(dir.file("share"));
  fs::rename(film, dir.file("share/film.mp4"));
  add(dir.file("share/film.mp4"), dir.file("share/out"), {"--chunks", "3"});
  auto seeing = worker();
  holdersOnceRunning(1);
  // Elsewhere the source is there, the output folder is not the share's.
  fs::create_directories(dir.file("elsewhere"));
  fs::copy_file(dir.file("share/film.mp4"), dir.file("elsewhere/film.mp4"));
  fs::last_write_time(dir.file("elsewhere/film.mp4"),
                      fs::last_write_time(dir.file("share/film.mp4")));
  auto blind = worker({"--path-map", dir.file("share") + "=" + dir.file("elsewhere")});
  EXPECT_TRUE(waitFor([&] { return blind->err().find("is not here") != std::string::npos; }))
      << blind->err();
  openGate();
  EXPECT_EQ(seeing->wait(), 0) << seeing->err();
  EXPECT_EQ(blind->wait(), 1) << blind->err();
  expectWhole(dir.file("share/out/film.mp4"), dir.file("share/film.mp4"));
  for (const hosts::JobRecord& job : queue->list()) {
    EXPECT_EQ(job.state, JobState::Done) << job.piece << ": " << job.lastReason;
    EXPECT_EQ(job.attempts, 1) << job.piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, ChunkedQueueTest,
                         testing::Values(Store{"Sqlite", false}, Store{"Redis", true}),
                         [](const testing::TestParamInfo<Store>& info) { return info.param.name; });

// What cannot be cut goes through the queue whole, as one job.
TEST(ChunkedQueue, SourcesThatCannotBeCutAreConvertedWhole) {
  TempDir dir;
  std::string raw = dir.file("raw.h264");
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-c:v",
                         "libx264", "-preset", "veryfast", "-g", "25", "-f", "h264", raw},
                        raw));
  std::string film = makeFilm(dir, "film.mp4", "25", 8);
  ASSERT_FALSE(film.empty());
  std::string url = "sqlite:" + dir.file("queue.db");
  for (const auto& [source, destination] : {std::pair{raw, "hevc"}, std::pair{film, "mkv"}}) {
    ProgramRun add = runProgram({kVexa, "queue", "add", source, "--to", destination, "-o",
                                 dir.file("out"), "--chunks", "3", "--queue", url});
    ASSERT_EQ(add.status, 0) << add.err;
  }
  ProgramRun work = runProgram({kVexa, "-q", "worker", "--jobs", "2", "--queue", url});
  ASSERT_EQ(work.status, 0) << work.err;
  std::vector<hosts::JobRecord> jobs = hosts::openQueue(url)->list();
  ASSERT_EQ(jobs.size(), 2u) << "no pieces";
  for (const hosts::JobRecord& job : jobs) {
    EXPECT_EQ(job.state, JobState::Done) << job.source << ": " << job.lastReason;
    EXPECT_EQ(job.workFolder, "");
    EXPECT_GT(frameTimes(job.finalOutput, "v:0").size(), 90u);
  }
}

// --chunks is checked when the job is added, not by the worker that takes it.
TEST(ChunkedQueue, BadChunkSettingsAreUsageErrors) {
  TempDir dir;
  for (const char* command : {"queue", "watch"}) {
    std::vector<std::string> args = {kVexa, command};
    if (std::string(command) == "queue") args.push_back("add");
    args.insert(args.end(), {dir.path(), "--to", "hevc", "-o", dir.path(), "--chunks", "many",
                             "--queue", "sqlite:" + dir.file("queue.db")});
    ProgramRun run = runProgram(args);
    EXPECT_EQ(run.status, 2) << command << ": " << run.err;
    EXPECT_NE(run.err.find("--chunks"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace vexa::test
