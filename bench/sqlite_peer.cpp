/*
 * Builds a counter table in SQLite, increments random rows from worker runs, and sums the rows
 * afterwards. Each entry point opens its own connection through OpenPeer and closes it before
 * returning, so the database file is the only state shared between them. The table must be created
 * before workers run, and the sum equals the total of their committed counts only once they have
 * all finished.
 */
#include "bench/sqlite_peer.h"

#include <sqlite3.h>

#include <random>

namespace tx::bench {

namespace {

constexpr int kBusyTimeoutMs = 10000;

sqlite3* OpenPeer(const std::string& path, SqliteMode mode) {
  sqlite3* db = nullptr;
  // A failed open can still hand back a handle, which has to be closed; closing null does nothing.
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_exec(db, mode == SqliteMode::Wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE",
               nullptr, nullptr, nullptr);
  // Unlike WAL mode, which the file remembers, this setting belongs to the connection, so every
  // open repeats it.
  sqlite3_exec(db, mode == SqliteMode::NoSync ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=FULL",
               nullptr, nullptr, nullptr);
  return db;
}

}  // namespace

bool CreateSqlitePeer(const std::string& path, int records, SqliteMode mode) {
  sqlite3* db = OpenPeer(path, mode);
  if (db == nullptr) return false;
  bool ok = sqlite3_exec(db, "CREATE TABLE counter(id INTEGER PRIMARY KEY, value INTEGER)",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  // One transaction around all inserts costs a single commit instead of one per row.
  ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO counter VALUES(?, 0)", -1, &insert, nullptr) ==
                 SQLITE_OK;
  for (int id = 1; ok && id <= records; ++id) {
    sqlite3_bind_int(insert, 1, id);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  // After a failed insert the transaction is still open, and closing rolls it back; the table,
  // created before BEGIN, remains.
  sqlite3_close(db);
  return ok;
}

int RunSqliteWorker(const std::string& path, int records, int operations, uint32_t seed,
                    SqliteMode mode) {
  sqlite3* db = OpenPeer(path, mode);
  if (db == nullptr) return 0;
  sqlite3_stmt* select = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, "SELECT value FROM counter WHERE id=?", -1, &select, nullptr);
  sqlite3_prepare_v2(db, "UPDATE counter SET value=? WHERE id=?", -1, &update, nullptr);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pick(1, records);
  int committed = 0;
  for (int i = 0; i < operations; ++i) {
    int id = pick(random);
    // Takes the write lock before the read, so two workers cannot both read 4 and both write 5. A
    // timeout skips this operation, so the result can be below `operations`.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) continue;
    sqlite3_bind_int(select, 1, id);
    int64_t value = sqlite3_step(select) == SQLITE_ROW ? sqlite3_column_int64(select, 0) : 0;
    sqlite3_reset(select);
    sqlite3_bind_int64(update, 1, value + 1);
    sqlite3_bind_int(update, 2, id);
    bool ok = sqlite3_step(update) == SQLITE_DONE;
    sqlite3_reset(update);
    if (ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
      ++committed;
    } else {
      // Ends the failed transaction; otherwise the next BEGIN would be refused as nested.
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  sqlite3_finalize(select);
  sqlite3_finalize(update);
  sqlite3_close(db);
  return committed;
}

int64_t SqliteCounterSum(const std::string& path) {
  sqlite3* db = OpenPeer(path, SqliteMode::NoSync);
  if (db == nullptr) return -1;
  sqlite3_stmt* sum = nullptr;
  sqlite3_prepare_v2(db, "SELECT SUM(value) FROM counter", -1, &sum, nullptr);
  // An empty table still gives one row, whose NULL reads as 0; -1 therefore means failure.
  int64_t total = sqlite3_step(sum) == SQLITE_ROW ? sqlite3_column_int64(sum, 0) : -1;
  sqlite3_finalize(sum);
  sqlite3_close(db);
  return total;
}

}  // namespace tx::bench
