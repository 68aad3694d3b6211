// The job queue in an SQLite database. Every operation is one statement or
// one IMMEDIATE transaction, so several processes sharing the file see each
// other's changes whole; WAL mode lets lists read while a worker writes.
#include "hosts/queue/sqlite_job_queue.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <utility>

#include "hosts/queue/queue_file_watch.h"
#include "hosts/queue/sqlite_queue_statements.h"

namespace vexa::hosts {
namespace {

using sqlite_queue::kColumns;

// Marks the file as ours, so another program's database is not taken over.
constexpr int kApplicationId = 0x56584351;  // "VXCQ"

// AUTOINCREMENT keeps SQLite from giving a removed job's id to a later one, so a worker still
// holding the old id cannot touch a new job by mistake. The columns of kAddedColumns are not here:
// a new file gets them from addMissingColumns in the same transaction.
constexpr const char* kSchema = R"(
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
)";

// The queue's own settings, as name and value (paused: "1" while paused).
// Made by open when missing, so a queue file from before it opens as well.
constexpr const char* kFlags =
    "CREATE TABLE IF NOT EXISTS queue_flags (name TEXT PRIMARY KEY, value TEXT NOT NULL)";
// Columns added since the first queue files: a file without them gets them
// on open, so the jobs it holds keep working.
constexpr struct {
  const char* name;
  // SQLite adds a NOT NULL column to an existing table only with a default that is not NULL, so
  // each definition carries one. Rows already in the file then read that default: parent 0, for
  // instance, makes an old job a job of its own and not a piece.
  const char* definition;
} kAddedColumns[] = {
    {"parent", "INTEGER NOT NULL DEFAULT 0"}, {"piece", "TEXT NOT NULL DEFAULT ''"},
    {"weight", "REAL NOT NULL DEFAULT 0"},    {"work_folder", "TEXT NOT NULL DEFAULT ''"},
    {"fps", "REAL NOT NULL DEFAULT 0"},       {"speed", "REAL NOT NULL DEFAULT 0"},
    {"plan", "TEXT NOT NULL DEFAULT ''"},
};
// Kept out of kSchema because it names `parent`, which is there only once the columns have been
// added.
constexpr const char* kAddedIndexes =
    "CREATE INDEX IF NOT EXISTS jobs_by_parent ON jobs(parent, state);";

// The running job is still held by `worker`.
constexpr const char* kHeld = " state = 'running' AND lease_holder = ?2 AND lease_expiry > ?3";

class SqliteJobQueue;

// One prepared statement; binds by position, steps, reads columns.
class Statement {
 public:
  // Takes an idle prepared statement for this exact SQL text from the queue, or prepares one. The
  // queue must outlive the Statement, and its mutex must be held for as long as the Statement
  // lives, because `kept` has no lock of its own.
  Statement(SqliteJobQueue& queue, std::string sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, int64_t value) {
    sqlite3_bind_int64(statement, index, value);
    return *this;
  }
  Statement& bind(int index, double value) {
    sqlite3_bind_double(statement, index, value);
    return *this;
  }
  Statement& bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT has SQLite copy the text at once, so a caller may bind a temporary, as add
    // does with the dumped options and setPaused with its flag.
    sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  // True while there is a row to read.
  bool step();
  int64_t integer(int column) { return sqlite3_column_int64(statement, column); }
  std::string text(int column) {
    const unsigned char* value = sqlite3_column_text(statement, column);
    // SQLite answers a null pointer for an SQL NULL, and a std::string cannot be built from one.
    return value ? reinterpret_cast<const char*>(value) : "";
  }
  double real(int column) { return sqlite3_column_double(statement, column); }

 private:
  SqliteJobQueue& queue;
  std::string sql;
  sqlite3_stmt* statement = nullptr;
};

// The public job operations lock `mutex` and then run either one statement or a `transaction`.
// Those made by a worker on its running job add kHeld to their WHERE clause and tell from the
// number of changed rows whether the worker still had the job: false means that it lost it and
// nothing was written.
class SqliteJobQueue : public JobQueue {
 public:
  SqliteJobQueue(std::string path, const QueueOptions& options)
      : path(std::move(path)), options(options) {}
  ~SqliteJobQueue() override {
    // The order matters: sqlite3_close refuses a connection that still has prepared statements.
    // Closing a null `db` does nothing, which covers a queue that was never opened.
    forgetStatements();
    sqlite3_close(db);
  }

  void open();

  AddResult add(const JobRecord& job, bool onlyIfNew) override;
  std::optional<JobRecord> take(const std::string& worker, int64_t leaseMillis) override;
  bool renew(int64_t id, const std::string& worker, int64_t leaseMillis, double progress,
             const JobPace& pace) override;
  bool finish(int64_t id, const std::string& worker, const std::string& finalOutput) override;
  bool fail(int64_t id, const std::string& worker, const std::string& reason) override;
  bool release(int64_t id, const std::string& worker) override;
  bool retry(int64_t id) override;
  int64_t retryFailed() override;
  bool remove(int64_t id) override;
  int64_t removeDone() override;
  bool split(int64_t id, const std::string& worker, const std::string& workFolder,
             const std::vector<JobRecord>& pieces) override;
  std::vector<JobRecord> pieces(int64_t parent) override;
  bool failNow(int64_t id, const std::string& worker, const std::string& reason) override;
  std::vector<JobRecord> list() override;
  JobPage page(const JobSlice& slice) override;
  std::optional<JobRecord> job(int64_t id) override;
  StateCounts counts() override;
  std::vector<JobRecord> running() override;
  int64_t unfinishedOfOtherDefinition(const std::string& hash) override;
  std::optional<JobRecord> newestOfOutput(const JobRecord& like) override;
  void setPaused(bool paused) override;
  bool paused() override;
  ChangeNotice watchChanges() override;
  void waitForChange(std::chrono::milliseconds timeout, int interrupt) override;

  // Throws the QueueError for SQLite result `rc`.
  [[noreturn]] void raise(int rc);
  sqlite3* db = nullptr;
  // Statements are prepared once and kept for the next run of the same
  // SQL: preparing costs more than running the small queries a web page's
  // list asks a hundred times a second. A statement is taken out while it
  // runs, so the same SQL may run twice at once.
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> kept;
  void forgetStatements();

 private:
  void execute(const char* sql);
  // Runs `body` inside BEGIN IMMEDIATE ... COMMIT, rolling back on a throw.
  template <typename Body>
  auto transaction(Body body);
  static JobRecord row(Statement& s);
  bool pausedLocked();
  void addMissingColumns();
  void openReadOnly();
  // fail() with `allowed` takes before the job is failed.
  bool endFailed(int64_t id, const std::string& worker, const std::string& reason, int64_t allowed);

  std::string path;
  QueueOptions options;
  // Not recursive: a method called with it held, such as pausedLocked, must not lock it again.
  // Statements are declared after the guard and so destroyed before it unlocks, which keeps their
  // return to `kept` under the lock.
  std::mutex mutex;  // one operation at a time on `db`
  // Made by the first watchChanges; then used by the waiting thread alone.
  std::unique_ptr<QueueFileWatch> fileWatch;
};

// In the body `sql` is the member; the argument `text` has been moved from and must not be read.
Statement::Statement(SqliteJobQueue& queue, std::string text) : queue(queue), sql(std::move(text)) {
  auto kept = queue.kept.find(sql);
  if (kept != queue.kept.end() && !kept->second.empty()) {
    statement = kept->second.back();
    kept->second.pop_back();
    return;
  }
  int rc = sqlite3_prepare_v2(queue.db, sql.c_str(), -1, &statement, nullptr);
  // A throw here leaves the constructor, so the destructor does not run and nothing unusable gets
  // into `kept`.
  if (rc != SQLITE_OK) queue.raise(rc);
}

Statement::~Statement() {
  if (!statement) return;
  // Reset, it holds no read of the file open while kept.
  sqlite3_reset(statement);
  // sqlite3_reset keeps the bound values. Without this the next user of the statement would see
  // them in a parameter it did not bind, where now it finds NULL.
  sqlite3_clear_bindings(statement);
  queue.kept[sql].push_back(statement);
}

void SqliteJobQueue::forgetStatements() {
  for (auto& [sql, statements] : kept) {
    for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
  }
  kept.clear();
}

// An UPDATE, INSERT or DELETE as written here returns no rows, so one step runs it whole and
// answers false. Callers therefore ignore the answer for those and ask sqlite3_changes what
// happened. Any result but a row or the end throws.
bool Statement::step() {
  int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  queue.raise(rc);
}

void SqliteJobQueue::raise(int rc) {
  // Extended result codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517,
  // and 517 & 0xff is 5, SQLITE_BUSY. Comparing `rc` itself would miss such variants once open has
  // turned extended codes on.
  int primary = rc & 0xff;
  if (primary == SQLITE_NOTADB) {
    throw QueueError(path +
                     " is not a job queue (not an SQLite database): name another file with "
                     "--queue sqlite:PATH");
  }
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    throw QueueError("the queue " + path +
                     " is locked by another program: try again once that program has ended");
  }
  // Without a connection there is no message to ask for, so the general text of the code is used.
  std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_READONLY) {
    throw QueueError("cannot open the queue " + path + ": " + why +
                     ": check the path and its permissions, or name another with --queue");
  }
  throw QueueError("the queue " + path + " failed: " + why);
}

// sqlite3_exec runs every statement in the string, which kSchema with its table and two indexes
// needs; a Statement would prepare just the first.
void SqliteJobQueue::execute(const char* sql) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) raise(rc);
}

template <typename Body>
auto SqliteJobQueue::transaction(Body body) {
  // IMMEDIATE takes the write lock before the first read, so what `body` reads cannot be changed
  // by another process before it writes. A plain BEGIN would take that lock at the first write,
  // and could fail there because another process had written since the read.
  execute("BEGIN IMMEDIATE");
  try {
    // The result is kept in a variable, so `body` must return a value; that is why the one in open
    // ends with `return 0`. Its Statements are gone, and so reset, before COMMIT. A `body` that
    // returns false or none still commits: just a throw undoes its writes.
    auto result = body();
    execute("COMMIT");
    return result;
  } catch (...) {
    // Called directly and not through `execute`, because a failing ROLLBACK, for instance when
    // SQLite has already rolled back itself, would throw and hide the error that brought us here.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void SqliteJobQueue::open() {
  std::error_code ignored;
  std::filesystem::path file(path);
  // A failure to make the folder is not reported here: the open that follows then fails and names
  // the path.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) raise(rc);
  sqlite3_busy_timeout(db, options.lockWaitMillis);
  sqlite3_extended_result_codes(db, 1);
  // SQLite falls back to a read-only connection when a file asked for with READWRITE may not be
  // written. The steps below all need writing, so such a file takes another path.
  if (sqlite3_db_readonly(db, "main") == 1) return openReadOnly();
  // Must stay outside the transaction: SQLite does not change to or from WAL inside one. In WAL
  // mode, synchronous NORMAL keeps the file consistent after a power cut, though the latest
  // commits may be lost.
  execute("PRAGMA journal_mode = WAL");
  execute("PRAGMA synchronous = NORMAL");
  // One transaction for test and creation: of two processes opening a new file together, the
  // second waits for the lock and then finds the application id and tables in place, so it does
  // not run kSchema again.
  transaction([&] {
    Statement id(*this, "PRAGMA application_id");
    id.step();
    int64_t application = id.integer(0);
    Statement tables(*this, "SELECT count(*) FROM sqlite_master");
    tables.step();
    // 0 is the id of an SQLite file that was never given one, so it does not prove that the file
    // is new. The file must also hold no tables; one with id 0 and tables is taken for another
    // program's and refused below.
    if (application == 0 && tables.integer(0) == 0) {
      execute(kSchema);
      execute(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
    } else if (application != kApplicationId) {
      throw QueueError(path +
                       " is an SQLite database of another program, not a job queue: name "
                       "another file with --queue sqlite:PATH");
    }
    execute(kFlags);
    addMissingColumns();
    return 0;
  });
}

// A queue file this user may only read (another user's, or on a read-only
// share) opens as it stands, so that it can be listed; a change fails with
// the reason. Where the write-ahead log cannot be read without writing (its
// index file is missing and cannot be made), the file is read without it:
// changes a worker made since the log was last folded in are not seen.
void SqliteJobQueue::openReadOnly() {
  // A trial read, whose value does not matter: just its result code tells whether the file can be
  // read through its log.
  int rc = sqlite3_exec(db, "PRAGMA application_id", nullptr, nullptr, nullptr);
  if ((rc & 0xff) == SQLITE_READONLY || (rc & 0xff) == SQLITE_CANTOPEN) {
    forgetStatements();
    sqlite3_close(db);
    db = nullptr;
    std::string uri = "file:";
    for (char c : path) {
      // In a file: URI, `?` starts the parameters, `#` the fragment and `%` an escape, so these
      // must be escaped in the path: `a%b` becomes `a%25b`. The buffer holds the percent sign, two
      // hex digits and the closing NUL.
      if (c == '?' || c == '#' || c == '%') {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
        uri += escaped;
      } else {
        uri += c;
      }
    }
    // immutable=1 has SQLite treat the file as one that cannot change: it takes no locks and does
    // not look for a log.
    uri += "?immutable=1";
    rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) raise(rc);
    sqlite3_extended_result_codes(db, 1);
  }
  Statement id(*this, "PRAGMA application_id");
  id.step();
  // An empty file has id 0 and is refused here, while a writable open would make it a queue.
  if (id.integer(0) != kApplicationId) {
    throw QueueError(path +
                     " is not a job queue of this program (or cannot be read): name another "
                     "file with --queue sqlite:PATH");
  }
}

void SqliteJobQueue::addMissingColumns() {
  std::vector<std::string> present;
  Statement columns(*this, "SELECT name FROM pragma_table_info('jobs')");
  while (columns.step()) present.push_back(columns.text(0));
  for (const auto& column : kAddedColumns) {
    // Skipping what is present makes this repeatable, as it runs on each writable open; adding a
    // column twice would be an SQL error.
    if (std::find(present.begin(), present.end(), column.name) != present.end()) continue;
    execute((std::string("ALTER TABLE jobs ADD COLUMN ") + column.name + " " + column.definition)
                .c_str());
  }
  execute(kAddedIndexes);
}

// The numbers are positions in kColumns, from id at 0 to plan at 24. A column put anywhere but at
// the end of that list shifts those after it, so both must change together.
JobRecord SqliteJobQueue::row(Statement& s) {
  JobRecord job;
  job.id = s.integer(0);
  job.source = s.text(1);
  job.destination = s.text(2);
  job.outputFolder = s.text(3);
  job.outputName = s.text(4);
  // With `false` for exceptions, text that is not JSON gives a discarded value instead of a throw.
  // That is no array, so the job gets no options; array elements that are not strings are left
  // out.
  nlohmann::json options = nlohmann::json::parse(s.text(5), nullptr, false);
  if (options.is_array()) {
    for (const auto& option : options) {
      if (option.is_string()) job.options.push_back(option.get<std::string>());
    }
  }
  job.definitionHash = s.text(6);
  job.sourceSize = s.integer(7);
  job.sourceMtime = s.integer(8);
  // A state name this program does not know reads as failed, so one odd row does not stop a whole
  // list.
  job.state = jobStateFromName(s.text(9)).value_or(JobState::Failed);
  job.attempts = static_cast<int>(s.integer(10));
  job.lastReason = s.text(11);
  job.progress = s.real(12);
  job.leaseHolder = s.text(13);
  job.leaseExpiry = s.integer(14);
  job.finalOutput = s.text(15);
  job.addedAt = s.integer(16);
  job.endedAt = s.integer(17);
  job.parent = s.integer(18);
  job.piece = s.text(19);
  job.weight = s.real(20);
  job.workFolder = s.text(21);
  job.pace.framesPerSecond = s.real(22);
  job.pace.speed = s.real(23);
  job.plan = s.text(24);
  return job;
}

AddResult SqliteJobQueue::add(const JobRecord& job, bool onlyIfNew) {
  std::lock_guard<std::mutex> guard(mutex);
  return transaction([&] {
    if (onlyIfNew) {
      // Looks for the same source, by path, size and time, going to the same output. State,
      // options and definition hash are not compared: a done or failed job also counts as the
      // same, and its id is returned. A source whose size or time changed gets a new job. Pieces
      // are left out because they carry their parent's values in these columns.
      Statement same(*this,
                     "SELECT id FROM jobs WHERE source = ?1 AND destination = ?2 AND "
                     "output_folder = ?3 AND output_name = ?4 AND source_size = ?5 AND "
                     "source_mtime = ?6 AND parent = 0 ORDER BY id LIMIT 1");
      same.bind(1, job.source).bind(2, job.destination).bind(3, job.outputFolder);
      same.bind(4, job.outputName).bind(5, job.sourceSize).bind(6, job.sourceMtime);
      if (same.step()) return AddResult{same.integer(0), false};
    }
    Statement insert(*this,
                     "INSERT INTO jobs (source, destination, output_folder, output_name, options, "
                     "definition_hash, source_size, source_mtime, state, added_at) VALUES "
                     "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'pending', ?9)");
    insert.bind(1, job.source).bind(2, job.destination).bind(3, job.outputFolder);
    insert.bind(4, job.outputName).bind(5, nlohmann::json(job.options).dump());
    insert.bind(6, job.definitionHash).bind(7, job.sourceSize).bind(8, job.sourceMtime);
    insert.bind(9, nowMillis());
    insert.step();
    // The id belongs to the latest insert on this connection. The mutex, still held, keeps another
    // thread's insert from coming between.
    return AddResult{sqlite3_last_insert_rowid(db), true};
  });
}

// Answers the pending or lapsed job with the lowest id, now held by `worker`, or none. The whole
// choice and claim is one write transaction, so two workers cannot be given the same job.
std::optional<JobRecord> SqliteJobQueue::take(const std::string& worker, int64_t leaseMillis) {
  std::lock_guard<std::mutex> guard(mutex);
  return transaction([&]() -> std::optional<JobRecord> {
    if (pausedLocked()) return std::nullopt;
    int64_t now = nowMillis();
    // Comes before the search, so that a parent ready to be joined is a candidate in this same
    // take. Its id is lower than those of its pieces and of jobs added later: with parent 5 and
    // pieces 6 and 7 done, 5 goes ahead of a pending 8.
    Statement(*this, sqlite_queue::kWakeParents).step();
    // Done before the search, so that a lapsed job found there still has takes left. With
    // maxAttempts 3, a lapsed job at 3 attempts is failed here, while one at 2 stays running and
    // can be claimed again as its third.
    Statement lapsed(*this, sqlite_queue::kFailLapsed);
    lapsed.bind(1, now).bind(2, static_cast<int64_t>(options.maxAttempts)).step();
    std::optional<int64_t> first;
    for (;;) {
      Statement pending(*this, sqlite_queue::kFirstPending);
      Statement reclaimed(*this, sqlite_queue::kFirstLapsed);
      reclaimed.bind(1, now);
      first.reset();
      if (pending.step()) first = pending.integer(0);
      // INT64_MAX stands in when nothing is pending, so the lapsed id wins the comparison. Pending
      // 9 and lapsed 4 give 4.
      if (reclaimed.step()) first = std::min(first.value_or(INT64_MAX), reclaimed.integer(0));
      // Returning none commits, so parents woken and jobs failed above stay so.
      if (!first) return std::nullopt;
      // A record whose attempts are no count (written by hand, or by another
      // program) is failed with the reason, so it cannot stop every take.
      Statement damaged(*this, sqlite_queue::kFailDamaged);
      damaged.bind(1, *first).bind(2, now).step();
      // No row changed means that the job's attempts are a whole number and it can be claimed.
      // Otherwise it has just been failed, and the next round finds another id; each round takes
      // one job out of the search, so the loop ends.
      if (sqlite3_changes(db) == 0) break;
    }
    int64_t id = *first;
    // Serves a pending and a lapsed job alike. For a lapsed one the new lease_holder shuts out the
    // former worker, whose later calls no longer match kHeld.
    Statement claim(*this,
                    "UPDATE jobs SET state = 'running', attempts = attempts + 1, progress = 0, "
                    "fps = 0, speed = 0, lease_holder = ?2, lease_expiry = ?3 WHERE id = ?1");
    claim.bind(1, id).bind(2, worker).bind(3, now + leaseMillis).step();
    Statement read(*this, std::string("SELECT ") + kColumns + " FROM jobs WHERE id = ?1");
    read.bind(1, id).step();
    return row(read);
  });
}

bool SqliteJobQueue::renew(int64_t id, const std::string& worker, int64_t leaseMillis,
                           double progress, const JobPace& pace) {
  std::lock_guard<std::mutex> guard(mutex);
  int64_t now = nowMillis();
  Statement s(*this, std::string("UPDATE jobs SET lease_expiry = ?4, progress = ?5, fps = ?6, "
                                 "speed = ?7 WHERE id = ?1 AND") +
                         kHeld);
  // kHeld fixes ?2 as the worker and ?3 as the present time, so a statement's own values start at
  // ?4. It asks for lease_expiry > now while take reclaims at lease_expiry <= now: at one instant
  // a lease is either held or free, not both. A worker that renews too late gets false even if
  // nobody has taken the job.
  s.bind(1, id).bind(2, worker).bind(3, now).bind(4, now + leaseMillis).bind(5, progress);
  s.bind(6, pace.framesPerSecond).bind(7, pace.speed).step();
  // Read while the mutex is held: sqlite3_changes tells of the connection's latest write,
  // whichever thread made it.
  return sqlite3_changes(db) == 1;
}

bool SqliteJobQueue::finish(int64_t id, const std::string& worker, const std::string& finalOutput) {
  std::lock_guard<std::mutex> guard(mutex);
  Statement s(*this, std::string("UPDATE jobs SET state = 'done', progress = 1, lease_holder = '', "
                                 "lease_expiry = 0, last_reason = '', final_output = ?4, "
                                 "ended_at = ?3 WHERE id = ?1 AND") +
                         kHeld);
  s.bind(1, id).bind(2, worker).bind(3, nowMillis()).bind(4, finalOutput).step();
  return sqlite3_changes(db) == 1;
}

bool SqliteJobQueue::fail(int64_t id, const std::string& worker, const std::string& reason) {
  return endFailed(id, worker, reason, options.maxAttempts);
}

bool SqliteJobQueue::failNow(int64_t id, const std::string& worker, const std::string& reason) {
  // Attempts are at least 0, so an allowance of 0 makes `attempts >= ?5` true and the job fails
  // whatever takes it had left.
  return endFailed(id, worker, reason, 0);
}

bool SqliteJobQueue::endFailed(int64_t id, const std::string& worker, const std::string& reason,
                               int64_t allowed) {
  std::lock_guard<std::mutex> guard(mutex);
  // Both CASEs see the attempts as take counted them. With 3 allowed, a job failing at 1 or 2 goes
  // back to pending with ended_at 0, and at 3 it becomes failed with the present time. The reason
  // is stored either way.
  Statement s(*this,
              std::string("UPDATE jobs SET state = CASE WHEN attempts >= ?5 THEN 'failed' ELSE "
                          "'pending' END, ended_at = CASE WHEN attempts >= ?5 THEN ?3 ELSE 0 END, "
                          "lease_holder = '', lease_expiry = 0, progress = 0, last_reason = ?4 "
                          "WHERE id = ?1 AND") +
                  kHeld);
  s.bind(1, id).bind(2, worker).bind(3, nowMillis()).bind(4, reason);
  s.bind(5, allowed).step();
  return sqlite3_changes(db) == 1;
}

bool SqliteJobQueue::release(int64_t id, const std::string& worker) {
  std::lock_guard<std::mutex> guard(mutex);
  // Gives back the attempt that take counted, so a job handed back unfinished is not brought
  // nearer to failing. max keeps the count from going below 0.
  Statement s(*this, std::string("UPDATE jobs SET state = 'pending', attempts = max(attempts - 1, "
                                 "0), lease_holder = '', lease_expiry = 0, progress = 0 WHERE id = "
                                 "?1 AND") +
                         kHeld);
  s.bind(1, id).bind(2, worker).bind(3, nowMillis()).step();
  return sqlite3_changes(db) == 1;
}

bool SqliteJobQueue::retry(int64_t id) {
  std::lock_guard<std::mutex> guard(mutex);
  return transaction([&] {
    // A done or pending job may be started over as well as a failed one. Running and waiting jobs
    // are refused, as workers may be busy with them or their pieces, and so is a piece on its own.
    Statement s(*this,
                "UPDATE jobs SET state = 'pending', attempts = 0, last_reason = '', progress = 0, "
                "final_output = '', ended_at = 0, work_folder = '' WHERE id = ?1 AND state NOT IN "
                "('running', 'waiting') AND parent = 0");
    s.bind(1, id).step();
    if (sqlite3_changes(db) != 1) return false;
    // Reached once the parent has been reset. The job starts again whole, with its work folder
    // forgotten, so its old pieces must not stay beside those of a new split.
    Statement pieces(*this, "DELETE FROM jobs WHERE parent = ?1");
    pieces.bind(1, id).step();
    return true;
  });
}

int64_t SqliteJobQueue::retryFailed() {
  std::lock_guard<std::mutex> guard(mutex);
  return transaction([&] {
    // Must come before the UPDATE: it finds the pieces by their parent's failed state, which the
    // UPDATE takes away. The count returned is that of the UPDATE alone, so deleted pieces are not
    // in it.
    Statement(*this,
              "DELETE FROM jobs WHERE parent IN (SELECT id FROM jobs WHERE state = 'failed' AND "
              "parent = 0)")
        .step();
    Statement s(*this,
                "UPDATE jobs SET state = 'pending', attempts = 0, last_reason = '', progress = 0, "
                "ended_at = 0, work_folder = '' WHERE state = 'failed' AND parent = 0");
    s.step();
    return static_cast<int64_t>(sqlite3_changes(db));
  });
}

bool SqliteJobQueue::remove(int64_t id) {
  std::lock_guard<std::mutex> guard(mutex);
  return transaction([&] {
    Statement find(*this, "SELECT parent FROM jobs WHERE id = ?1");
    find.bind(1, id);
    if (!find.step()) return false;
    // Removing a piece removes its whole family. With parent 5 and pieces 6 and 7, remove(6) reads
    // parent 5 and deletes all three. A running job goes too; its worker learns of it when its
    // next renew or finish answers false.
    int64_t family = find.integer(0) != 0 ? find.integer(0) : id;
    Statement s(*this, "DELETE FROM jobs WHERE id = ?1 OR parent = ?1");
    s.bind(1, family).step();
    return true;
  });
}

int64_t SqliteJobQueue::removeDone() {
  std::lock_guard<std::mutex> guard(mutex);
  return transaction([&] {
    // Pieces go first, since they are found through their done parent, which the second DELETE
    // removes. The count returned covers the parents alone.
    Statement(*this,
              "DELETE FROM jobs WHERE parent IN (SELECT id FROM jobs WHERE state = 'done' AND "
              "parent = 0)")
        .step();
    Statement s(*this, "DELETE FROM jobs WHERE state = 'done' AND parent = 0");
    s.step();
    return static_cast<int64_t>(sqlite3_changes(db));
  });
}

bool SqliteJobQueue::split(int64_t id, const std::string& worker, const std::string& workFolder,
                           const std::vector<JobRecord>& pieces) {
  std::lock_guard<std::mutex> guard(mutex);
  return transaction([&] {
    int64_t now = nowMillis();
    // The take that led to the split is not counted, because the parent is taken once more to join
    // its pieces: attempts go from 1 to 0 here and back to 1 at that take.
    Statement parent(*this, std::string("UPDATE jobs SET state = 'waiting', attempts = "
                                        "max(attempts - 1, 0), lease_holder = '', lease_expiry = "
                                        "0, progress = 0, work_folder = ?4 WHERE id = ?1 AND") +
                                kHeld);
    parent.bind(1, id).bind(2, worker).bind(3, now).bind(4, workFolder).step();
    if (sqlite3_changes(db) != 1) return false;
    for (const JobRecord& piece : pieces) {
      // Copies the parent's own row, so just `piece`, `weight` and `plan` are read from each given
      // record. It must follow the UPDATE, which sets the work_folder copied here. If one insert
      // throws, the parent's change is rolled back too, so no half-split job remains.
      Statement insert(*this,
                       "INSERT INTO jobs (source, destination, output_folder, output_name, "
                       "options, definition_hash, source_size, source_mtime, state, added_at, "
                       "parent, piece, weight, work_folder, plan) SELECT source, destination, "
                       "output_folder, output_name, options, definition_hash, source_size, "
                       "source_mtime, 'pending', ?2, id, ?3, ?4, work_folder, ?5 FROM jobs WHERE "
                       "id = ?1");
      insert.bind(1, id).bind(2, now).bind(3, piece.piece).bind(4, piece.weight);
      insert.bind(5, piece.plan).step();
    }
    return true;
  });
}

std::vector<JobRecord> SqliteJobQueue::pieces(int64_t parent) {
  std::lock_guard<std::mutex> guard(mutex);
  Statement s(*this,
              std::string("SELECT ") + kColumns + " FROM jobs WHERE parent = ?1 ORDER BY id");
  s.bind(1, parent);
  std::vector<JobRecord> jobs;
  while (s.step()) jobs.push_back(row(s));
  return jobs;
}

std::vector<JobRecord> SqliteJobQueue::list() {
  std::lock_guard<std::mutex> guard(mutex);
  Statement s(*this, std::string("SELECT ") + kColumns + " FROM jobs ORDER BY id");
  std::vector<JobRecord> jobs;
  while (s.step()) jobs.push_back(row(s));
  return jobs;
}

JobPage SqliteJobQueue::page(const JobSlice& slice) {
  std::lock_guard<std::mutex> guard(mutex);
  // kPageOfAll has no ?1, so the state is bound just when one is asked for; the other parameters
  // keep the same numbers in both forms.
  const char* where = slice.state ? sqlite_queue::kPageOfState : sqlite_queue::kPageOfAll;
  auto bind = [&](Statement& s) {
    if (slice.state) s.bind(1, std::string(jobStateName(*slice.state)));
    s.bind(2, slice.afterId);
  };
  JobPage page;
  Statement count(*this, std::string("SELECT count(*)") + where);
  bind(count);
  count.step();
  // Counts all jobs that match, before limit and offset: with 250 matches, limit 100 and offset
  // 200, the total is 250 and the page holds 50.
  page.total = count.integer(0);
  Statement rows(*this, std::string("SELECT ") + kColumns + where + sqlite_queue::kPageOrder);
  bind(rows);
  rows.bind(3, slice.limit).bind(4, slice.offset);
  while (rows.step()) page.jobs.push_back(row(rows));
  return page;
}

std::optional<JobRecord> SqliteJobQueue::job(int64_t id) {
  std::lock_guard<std::mutex> guard(mutex);
  Statement s(*this, std::string("SELECT ") + kColumns + " FROM jobs WHERE id = ?1");
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return row(s);
}

StateCounts SqliteJobQueue::counts() {
  std::lock_guard<std::mutex> guard(mutex);
  Statement s(*this, sqlite_queue::kCountStates);
  StateCounts counts;
  // GROUP BY gives no row for a state without jobs, so that count stays as StateCounts was made.
  while (s.step()) {
    switch (jobStateFromName(s.text(0)).value_or(JobState::Failed)) {
      case JobState::Pending:
        counts.pending = s.integer(1);
        break;
      case JobState::Running:
        counts.running = s.integer(1);
        break;
      case JobState::Done:
        counts.done = s.integer(1);
        break;
      case JobState::Failed:
        counts.failed = s.integer(1);
        break;
      case JobState::Waiting:
        counts.waiting = s.integer(1);
        break;
    }
  }
  return counts;
}

// Goes by the stored state alone: a job whose lease has lapsed is listed too, until a take
// reclaims or fails it.
std::vector<JobRecord> SqliteJobQueue::running() {
  std::lock_guard<std::mutex> guard(mutex);
  Statement s(*this,
              std::string("SELECT ") + kColumns + " FROM jobs WHERE state = 'running' ORDER BY id");
  std::vector<JobRecord> jobs;
  while (s.step()) jobs.push_back(row(s));
  return jobs;
}

int64_t SqliteJobQueue::unfinishedOfOtherDefinition(const std::string& hash) {
  std::lock_guard<std::mutex> guard(mutex);
  Statement s(*this, sqlite_queue::kCountOtherDefinition);
  // count(*) without GROUP BY gives one row even when nothing matches, so the result of step needs
  // no check.
  s.bind(1, hash).step();
  return s.integer(0);
}

std::optional<JobRecord> SqliteJobQueue::newestOfOutput(const JobRecord& like) {
  std::lock_guard<std::mutex> guard(mutex);
  Statement s(*this, std::string("SELECT ") + kColumns + sqlite_queue::kNewestOfOutput);
  // Size and time of the source are not compared, unlike in add, so a job made for an earlier
  // version of the same file is found too.
  s.bind(1, like.source).bind(2, like.destination).bind(3, like.outputFolder);
  s.bind(4, like.outputName);
  if (!s.step()) return std::nullopt;
  return row(s);
}

void SqliteJobQueue::setPaused(bool paused) {
  std::lock_guard<std::mutex> guard(mutex);
  // REPLACE works through the primary key on name, so there is one row for the flag however often
  // it is set. It is read in take and not in renew or finish: jobs already running go on through a
  // pause.
  Statement s(*this, "INSERT OR REPLACE INTO queue_flags (name, value) VALUES ('paused', ?1)");
  s.bind(1, std::string(paused ? "1" : "0")).step();
}

bool SqliteJobQueue::paused() {
  std::lock_guard<std::mutex> guard(mutex);
  return pausedLocked();
}

bool SqliteJobQueue::pausedLocked() {
  Statement s(*this, "SELECT value FROM queue_flags WHERE name = 'paused'");
  // A queue that was never paused has no such row and counts as not paused.
  return s.step() && s.text(0) == "1";
}

// Every writer of the queue, in any process of the machine, writes the
// file or its log, which the watch sees: no change goes unannounced.
JobQueue::ChangeNotice SqliteJobQueue::watchChanges() {
  if (!fileWatch) fileWatch = std::make_unique<QueueFileWatch>(path);
  return fileWatch->watching() ? ChangeNotice::AnyChange : ChangeNotice::None;
}

void SqliteJobQueue::waitForChange(std::chrono::milliseconds timeout, int interrupt) {
  // Without a working watch this falls back to the base class's way of waiting.
  if (!fileWatch || !fileWatch->watching()) return JobQueue::waitForChange(timeout, interrupt);
  fileWatch->wait(timeout, interrupt);
}

}  // namespace

std::unique_ptr<JobQueue> openSqliteJobQueue(const std::string& path, const QueueOptions& options) {
  if (path.empty()) throw QueueError("the queue URL sqlite: needs a path: sqlite:PATH");
  auto queue = std::make_unique<SqliteJobQueue>(path, options);
  // Kept apart from the constructor: when open throws, the finished object is destroyed and its
  // destructor closes the connection, which would not happen for a throw inside the constructor.
  queue->open();
  return queue;
}

}  // namespace vexa::hosts
