// The SQLite store: the shared contract, and what only a file can go
// through (a file that is no queue, a lock held by another program).
#include <sqlite3.h>

#include "hosts/queue/sqlite_job_queue.h"
#include "hosts/queue/sqlite_queue_statements.h"
#include "job_queue_contract.h"

namespace vexa::test {
namespace {

QueueMaker sqliteMaker() {
  return {"Sqlite", [](const std::string& folder, const hosts::QueueOptions& options) {
            return hosts::openQueue("sqlite:" + folder + "/state/queue.db", options);
          }};
}

INSTANTIATE_TEST_SUITE_P(Sqlite, JobQueueContract, ::testing::Values(sqliteMaker()),
                         queueMakerName);

// A queue file written before jobs could be split: its jobs are read and
// taken, and they split, once the file is opened.
TEST(SqliteJobQueue, AQueueFileOfBeforeSplitJobsKeepsWorking) {
  TempDir dir;
  std::string path = dir.file("queue.db");
  sqlite3* old;
  ASSERT_EQ(sqlite3_open(path.c_str(), &old), SQLITE_OK);
  const char* schema = R"(
    CREATE TABLE jobs (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      source TEXT NOT NULL, destination TEXT NOT NULL,
      output_folder TEXT NOT NULL, output_name TEXT NOT NULL,
      options TEXT NOT NULL, definition_hash TEXT NOT NULL,
      source_size INTEGER NOT NULL, source_mtime INTEGER NOT NULL,
      state TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0,
      last_reason TEXT NOT NULL DEFAULT '', progress REAL NOT NULL DEFAULT 0,
      lease_holder TEXT NOT NULL DEFAULT '', lease_expiry INTEGER NOT NULL DEFAULT 0,
      final_output TEXT NOT NULL DEFAULT '',
      added_at INTEGER NOT NULL, ended_at INTEGER NOT NULL DEFAULT 0);
    CREATE INDEX jobs_by_state ON jobs(state, id);
    CREATE INDEX jobs_by_source ON jobs(source);
    PRAGMA application_id = 1448624977;
    INSERT INTO jobs (source, destination, output_folder, output_name, options, definition_hash,
      source_size, source_mtime, state, added_at) VALUES
      ('/film.mov', 'mp4', '', '', '["--set","crf=20"]', 'abc', 10, 20, 'pending', 1);)";
  ASSERT_EQ(sqlite3_exec(old, schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(old);
  sqlite3_close(old);

  auto queue = hosts::openQueue("sqlite:" + path);
  std::vector<hosts::JobRecord> jobs = queue->list();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].source, "/film.mov");
  EXPECT_EQ(jobs[0].options, (std::vector<std::string>{"--set", "crf=20"}));
  EXPECT_EQ(jobs[0].parent, 0);
  EXPECT_EQ(jobs[0].workFolder, "");
  ASSERT_EQ(queue->take("w", 60000)->id, jobs[0].id);
  ASSERT_TRUE(queue->split(jobs[0].id, "w", "/work", std::vector<hosts::JobRecord>(2)));
  EXPECT_EQ(queue->pieces(jobs[0].id).size(), 2u);
  // Opened again, nothing is added twice.
  EXPECT_EQ(hosts::openQueue("sqlite:" + path)->list().size(), 3u);
}

// Attempts written by another program as no whole number: those jobs fail
// as damaged, and the take goes on to the next job.
TEST(SqliteJobQueue, AJobWhoseAttemptsAreNoNumberFailsAsDamagedAndTheRestAreTaken) {
  TempDir dir;
  std::string path = dir.file("queue.db");
  auto queue = hosts::openQueue("sqlite:" + path);
  hosts::JobRecord job;
  job.destination = "mp4";
  for (const char* source : {"/text", "/real", "/blob", "/sound"}) {
    job.source = source;
    queue->add(job);
  }
  sqlite3* other;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  const char* damage =
      "UPDATE jobs SET attempts = 'x' WHERE source = '/text';"
      "UPDATE jobs SET attempts = 1e30 WHERE source = '/real';"
      "UPDATE jobs SET attempts = x'00' WHERE source = '/blob';";
  ASSERT_EQ(sqlite3_exec(other, damage, nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(other);
  sqlite3_close(other);

  std::optional<hosts::JobRecord> taken = queue->take("w", 60000);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->source, "/sound");
  EXPECT_EQ(taken->attempts, 1);
  for (const hosts::JobRecord& j : queue->list()) {
    if (j.source == "/sound") continue;
    EXPECT_EQ(j.state, hosts::JobState::Failed) << j.source;
    EXPECT_EQ(j.lastReason, "the job's record is damaged: attempts is not a number") << j.source;
  }
  EXPECT_FALSE(queue->take("w", 60000).has_value());
}

// The QueueError message of opening `url`; "" when it opens.
std::string openError(const std::string& url, int lockWait = 10000) {
  try {
    hosts::openQueue(url, {.lockWaitMillis = lockWait})->counts();
  } catch (const hosts::QueueError& e) {
    return e.what();
  }
  return "";
}

TEST(SqliteJobQueue, RefusesWhatIsNoQueue) {
  TempDir dir;
  writeFile(dir.file("text.db"), "not a database, just some text that is long enough to check\n");
  sqlite3* other;
  ASSERT_EQ(sqlite3_open(dir.file("other.db").c_str(), &other), SQLITE_OK);
  sqlite3_exec(other, "CREATE TABLE photos(x)", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  struct Case {
    std::string url, error;
  } cases[] = {
      {"sqlite:" + dir.file("text.db"), "is not a job queue (not an SQLite database)"},
      {"sqlite:" + dir.file("other.db"), "is an SQLite database of another program"},
      {"sqlite:", "needs a path"},
      {"sqlite:" + dir.file("text.db") + "/under", "cannot open the queue"},
      {"postgres://x", "no queue store takes \"postgres://x\": use a URL starting with sqlite:"},
      {"redis:/vexa:hunter2@nas", "no queue store takes \"redis:***@nas\": use a URL"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(openError(c.url).find(c.error), std::string::npos)
        << c.url << ": " << openError(c.url);
  }
  EXPECT_EQ(readFile(dir.file("text.db")).substr(0, 3), "not") << "left as it was";
}

TEST(SqliteJobQueue, ALockHeldByAnotherProgramIsReported) {
  TempDir dir;
  std::string path = dir.file("queue.db");
  auto queue = hosts::openQueue("sqlite:" + path, {.lockWaitMillis = 50});
  hosts::JobRecord job;
  job.source = "/a";
  job.destination = "mp4";
  queue->add(job);
  sqlite3* other;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  try {
    queue->take("w", 1000);
    ADD_FAILURE() << "took a job from a locked queue";
  } catch (const hosts::QueueError& e) {
    EXPECT_NE(std::string(e.what()).find("is locked by another program"), std::string::npos)
        << e.what();
  }
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(queue->take("w", 1000)->source, "/a");
}

// A queue file from before pausing existed has no table for it: it opens
// running, and can be paused.
TEST(SqliteJobQueue, AQueueFileFromBeforePausingOpensRunning) {
  TempDir dir;
  std::string path = dir.file("queue.db");
  {
    auto queue = hosts::openQueue("sqlite:" + path);
    hosts::JobRecord job;
    job.source = "/a";
    job.destination = "mp4";
    queue->add(job);
  }
  sqlite3* old;
  ASSERT_EQ(sqlite3_open(path.c_str(), &old), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(old, "DROP TABLE queue_flags", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(old);
  auto queue = hosts::openQueue("sqlite:" + path);
  EXPECT_FALSE(queue->paused());
  queue->setPaused(true);
  EXPECT_FALSE(queue->take("w", 1000).has_value());
  queue->setPaused(false);
  EXPECT_EQ(queue->take("w", 1000)->source, "/a");
}

// How SQLite plans `sql` on the database at `path`: its detail lines.
std::string queryPlan(const std::string& path, const std::string& sql) {
  sqlite3* db;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* plan = nullptr;
  std::string lines;
  if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr) !=
      SQLITE_OK) {
    lines = std::string("cannot plan: ") + sqlite3_errmsg(db);
  }
  while (plan && sqlite3_step(plan) == SQLITE_ROW) {
    lines += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
    lines += "\n";
  }
  sqlite3_finalize(plan);
  sqlite3_close(db);
  return lines;
}

// A take or a status walks an index in its order: neither a scan of the
// whole table nor a sort of the pending jobs, which would make draining a
// queue of N jobs cost N².
TEST(SqliteJobQueue, PerJobStatementsWalkAnIndex) {
  TempDir dir;
  std::string path = dir.file("queue.db");
  auto queue = hosts::openQueue("sqlite:" + path);
  for (const char* source : {"/a", "/b", "/c"}) {
    hosts::JobRecord job;
    job.source = source;
    job.destination = "mp4";
    queue->add(job);
  }
  queue->take("w", 1000);
  namespace q = hosts::sqlite_queue;
  struct Case {
    const char* name;
    std::string sql;
  } cases[] = {
      {"first pending", q::kFirstPending},
      {"first lapsed", q::kFirstLapsed},
      {"fail lapsed", q::kFailLapsed},
      {"count states", q::kCountStates},
      {"count other definition", q::kCountOtherDefinition},
      {"wake parents", q::kWakeParents},
      {"page of a state", std::string("SELECT ") + q::kColumns + q::kPageOfState + q::kPageOrder},
      {"page of all", std::string("SELECT ") + q::kColumns + q::kPageOfAll + q::kPageOrder},
      {"count a page of a state", std::string("SELECT count(*)") + q::kPageOfState},
      {"newest of output", std::string("SELECT id") + q::kNewestOfOutput},
  };
  for (const Case& c : cases) {
    std::string plan = queryPlan(path, c.sql);
    EXPECT_NE(plan.find("USING"), std::string::npos) << c.name << ":\n" << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.name << ":\n" << plan;
    EXPECT_EQ(plan.find("MULTI-INDEX"), std::string::npos) << c.name << ":\n" << plan;
  }
}

}  // namespace
}  // namespace vexa::test
