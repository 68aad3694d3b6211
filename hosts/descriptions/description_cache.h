// The description cache: the engine's descriptions of media files kept in
// an SQLite file of the state folder, so that a file read once is not
// inspected again while it stays the same file with the same size and
// modification time (see vexa/read_ahead.h for what the keys hold, and the
// one change they cannot see). Bounded by a number of entries: beyond it
// the oldest saved go first.
//
// Thread-safety: all members may be called from any thread; several
// processes may share one file.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vexa/read_ahead.h"

namespace vexa::hosts {

class DescriptionCache : public DescriptionStore {
 public:
  // Some 600 bytes each: a cache of some 30 MB at most. The bound may be
  // passed by up to one trim interval of saves.
  static constexpr int64_t kDefaultEntries = 50000;

  // Opens (creating if need be) the cache at `path`; null when it cannot
  // be used, *why then saying why.
  static std::shared_ptr<DescriptionCache> open(const std::string& path, std::string* why,
                                                int64_t maxEntries = kDefaultEntries);
  ~DescriptionCache() override;

  std::optional<std::string> find(const std::string& key) override;
  void save(const std::string& key, const std::string& description) override;

 private:
  DescriptionCache(sqlite3* db, int64_t maxEntries) : db(db), maxEntries(maxEntries) {}
  bool execute(const char* sql);

  std::mutex lock;
  // State below is protected by lock.
  sqlite3* db;
  const int64_t maxEntries;
  int savesSinceTrim = 0;
};

// $XDG_STATE_HOME/vexaconverter/descriptions.db (XDG_STATE_HOME defaulting
// to ~/.local/state).
std::string defaultDescriptionCachePath();

}  // namespace vexa::hosts
