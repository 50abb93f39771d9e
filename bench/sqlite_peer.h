// The measured peer: SQLite with its rollback journal, one BEGIN IMMEDIATE transaction per
// locked read-modify-write, waiting through a busy timeout.
#pragma once

#include <cstdint>
#include <string>

namespace tx::bench {

// Creates `path` with `records` counter rows (id 1..records, value 0).
bool CreateSqlitePeer(const std::string& path, int records, bool synchronous);
// One process's share of the work: `operations` increments of random rows. Returns the number
// of transactions that committed.
int RunSqliteWorker(const std::string& path, int records, int operations, uint32_t seed,
                    bool synchronous);
// The sum of all counters, to check that no increment was lost.
int64_t SqliteCounterSum(const std::string& path);

}  // namespace tx::bench
