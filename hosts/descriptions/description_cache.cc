/*
 * Keeps descriptions in one SQLite table, looked up by an opaque key. open creates the file and
 * table and hands out the cache only once both work; find and save then take the lock for their
 * whole run, since they share one connection and the save counter. Database errors after opening
 * are not raised: a lookup that fails looks like a missing entry.
 */
#include "hosts/descriptions/description_cache.h"

#include <cstdlib>
#include <filesystem>

#include "hosts/state_folder.h"

namespace vexa::hosts {
namespace {

// Saves between trims to the bound: a trim is one cheap statement, but
// not one worth paying on every save.
constexpr int kSavesPerTrim = 64;

// Owns one prepared statement for its scope. If preparing fails the pointer stays null, which step
// turns into SQLITE_ERROR and finalize accepts. Parameters count from 1, columns from 0.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); }
  ~Statement() { sqlite3_finalize(statement); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Any bytes: descriptions need not be UTF-8.
  void bindBytes(int index, const std::string& bytes) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string need not outlive the call.
    sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
  }
  void bind(int index, int64_t value) { sqlite3_bind_int64(statement, index, value); }
  int step() { return statement ? sqlite3_step(statement) : SQLITE_ERROR; }
  std::string bytes(int column) {
    const void* b = sqlite3_column_blob(statement, column);
    // SQLite returns null for a blob of length zero, which becomes an empty string.
    return b ? std::string(static_cast<const char*>(b),
                           static_cast<size_t>(sqlite3_column_bytes(statement, column)))
             : std::string();
  }

 private:
  sqlite3_stmt* statement = nullptr;
};

}  // namespace

std::shared_ptr<DescriptionCache> DescriptionCache::open(const std::string& path, std::string* why,
                                                         int64_t maxEntries) {
  std::filesystem::path file(path);
  std::error_code ignored;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Takes ownership before rc is looked at, because a failed open usually still yields a handle
  // that must be closed; the destructor does that on each way out.
  std::shared_ptr<DescriptionCache> cache(new DescriptionCache(db, maxEntries));
  if (rc == SQLITE_OK) {
    // Another process may be saving: wait for it rather than lose the read.
    sqlite3_busy_timeout(db, 5000);
    cache->execute("PRAGMA journal_mode = WAL");
    cache->execute("PRAGMA synchronous = NORMAL");
    // Opening does not prove the file is a database, as SQLite reads it lazily; this statement
    // does, so its result decides.
    if (cache->execute("CREATE TABLE IF NOT EXISTS descriptions ("
                       " key BLOB PRIMARY KEY, description BLOB NOT NULL)")) {
      return cache;
    }
  }
  // Read while cache still holds the connection, since the message belongs to it.
  if (why) *why = db ? sqlite3_errmsg(db) : "out of memory";
  return nullptr;
}

DescriptionCache::~DescriptionCache() { sqlite3_close(db); }

bool DescriptionCache::execute(const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::optional<std::string> DescriptionCache::find(const std::string& key) {
  // Declared before the statement, so the statement is finalized while the lock is still held.
  std::lock_guard<std::mutex> guard(lock);
  Statement select(db, "SELECT description FROM descriptions WHERE key = ?");
  select.bindBytes(1, key);
  if (select.step() != SQLITE_ROW) return std::nullopt;
  return select.bytes(0);
}

void DescriptionCache::save(const std::string& key, const std::string& description) {
  std::lock_guard<std::mutex> guard(lock);
  // A replaced entry gets a new rowid: rowids order entries by their save.
  Statement insert(db, "INSERT OR REPLACE INTO descriptions (key, description) VALUES (?, ?)");
  insert.bindBytes(1, key);
  insert.bindBytes(2, description);
  insert.step();
  if (++savesSinceTrim < kSavesPerTrim) return;
  savesSinceTrim = 0;
  // With the newest rowid at 50064 and a bound of 50000, rowids up to 64 go. Replaced entries
  // leave gaps, so fewer than the bound may remain; below the bound the limit is not positive and
  // nothing is deleted.
  Statement trim(db,
                 "DELETE FROM descriptions WHERE rowid <= "
                 "(SELECT MAX(rowid) FROM descriptions) - ?");
  trim.bind(1, maxEntries);
  trim.step();
}

std::string defaultDescriptionCachePath() {
  return stateFolder() + "/vexaconverter/descriptions.db";
}

}  // namespace vexa::hosts
