// The measured peer: SQLite, one BEGIN IMMEDIATE transaction per locked read-modify-write,
// waiting through a busy timeout; with its rollback journal (synchronous=FULL or OFF) or in WAL
// mode with synchronous=FULL (a commit durable when it returns, as TX's journaled unlock).
#pragma once

#include <cstdint>
#include <string>

namespace tx::bench {

enum class SqliteMode { Fsync, NoSync, Wal };

// Creates `path` with `records` counter rows (id 1..records, value 0).
bool CreateSqlitePeer(const std::string& path, int records, SqliteMode mode);
// One process's share of the work: `operations` increments of random rows. Returns the number
// of transactions that committed.
int RunSqliteWorker(const std::string& path, int records, int operations, uint32_t seed,
                    SqliteMode mode);
// The sum of all counters, to check that no increment was lost.
int64_t SqliteCounterSum(const std::string& path);

}  // namespace tx::bench
