// One engine's run of the benchmark: `engine_bench tx DIR`, or `engine_bench sqlite DIR CACHE_KB`
// (0: SQLite's own default cache). (a) the records inserted with their three keys, then the
// database closed; (b) random lookups of the first key with a warm cache, each reading its
// record (SQLite: each statement its own transaction, then all inside one read transaction);
// (c) a full scan of the second index in key order, right after (b), then once more with its
// pages cached. Prints one "NAME VALUE" line per figure; engine.sh sets them side by side.
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "bench/bench_data.h"
#include "engine/btree.h"
#include "engine/data_file.h"
#include "engine/network.h"
#include "engine/page_buffer.h"
#include "engine/startup.h"
#include "engine/status.h"
#include "platform/memory_budget.h"

namespace tx::bench {
namespace {

// The work is one call per phase, so the std::function adds no cost per record.
double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Require(bool ok, const std::string& what) {
  if (ok) return;
  std::cerr << "engine_bench: " << what << " failed (engine error "
            << engine::EngineStatus.ErrorCode << ")\n";
  std::exit(1);
}

}  // namespace

// The figure is the process's high-water mark and never falls. main prints it once before an
// engine starts, so peak_kb less data_kb shows how much the engine raised it.
long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

namespace {

void RunTx(const std::string& dir, const std::vector<BenchRecord>& records) {
  using namespace tx::engine;
  EngineStartup();
  InitEngine(false);
  // As the programs take it: half of the free memory for the page buffer.
  int32_t slots = InitPageBuffer(platform::FreeMemory() / 2);
  Require(slots >= kMinPageSlots, "page buffer");
  std::string name = dir + "/TXBENCH";
  DeleteFileSet(name);
  KeyInfoTable keys{};
  // The first number is the key's length and the second is 0 for the unique key, 1 for those with
  // duplicates. Entry 0 describes the index that the calls below name 1.
  keys[0] = {9, 0};
  keys[1] = {19, 1};
  keys[2] = {8, 1};
  RecordFile* f = nullptr;
  double insert = Seconds([&] {
    CreateFileSet(f, name, kRecordLength, 3, keys);
    Require(EngineStatus.Ok, "create");
    for (const BenchRecord& r : records) {
      // AddRecord sets n to the new record's number, which the three AddKey calls then store, so
      // the record has to go in first.
      int32_t n = 0;
      AddRecord(*f, n, r.bytes);
      AddKey(*f, 1, n, r.key1);
      AddKey(*f, 2, n, r.key2);
      AddKey(*f, 3, n, r.key3);
      Require(EngineStatus.Ok, "insert");
    }
    // Closing inside the timed block charges the insert figure for whatever the close still has to
    // write; RunSqlite does the same.
    CloseFileSet(f);
    Require(EngineStatus.Ok, "close");
  });
  OpenFileSet(f, name, name, false);
  Require(EngineStatus.Ok, "open");
  std::vector<uint8_t> record(kRecordLength);
  auto lookups = [&](const std::vector<int>& which) {
    for (int i : which) {
      int32_t n = 0;
      FindKey(*f, 1, n, records[i].key1);
      GetRecord(*f, n, record);
      // Comparing all 297 bytes proves that the key led to its own record, and costs both engines
      // the same extra work.
      Require(EngineStatus.Ok && record == records[i].bytes, "lookup");
    }
  };
  lookups(MakeLookups(1));  // warms the cache
  // Seed 2 draws a different sequence from the warm-up's seed 1, and drawing it here keeps the
  // random generator out of the timing.
  const std::vector<int> timed = MakeLookups(2);
  // The counters are running totals, so the hit rate comes from the difference between two
  // snapshots around the timed lookups.
  PageBufferStats before = BufferStats();
  double lookup = Seconds([&] { lookups(timed); });
  PageBufferStats after = BufferStats();
  int scanned = 0;
  double scan = Seconds([&] {
    RewindCursor(*f, 2);
    int32_t n = 0;
    std::string key;
    // The loop ends when NextKey leaves a status that is not Ok, which the end of the index also
    // does. The count below therefore tells a complete scan from one that stopped early.
    for (NextKey(*f, 2, n, key); EngineStatus.Ok; NextKey(*f, 2, n, key)) ++scanned;
  });
  // This check must come before the warm scan, which goes on adding to the same counter.
  Require(scanned == kRecords, "scan");
  double warmScan = Seconds([&] {
    // The first scan left the cursor at the end of index 2, so without a rewind there would be
    // nothing to time.
    RewindCursor(*f, 2);
    int32_t n = 0;
    std::string key;
    for (NextKey(*f, 2, n, key); EngineStatus.Ok; NextKey(*f, 2, n, key)) ++scanned;
  });
  CloseFileSet(f);
  double hits = static_cast<double>(after.Hits - before.Hits);
  double fetches = static_cast<double>(after.Fetches - before.Fetches);
  std::cout << "insert " << insert << "\nlookup " << lookup << "\nscan " << scan
            << "\nwarm_scan " << warmScan << "\nhit_rate " << hits / fetches << "\nslots " << slots << "\nbuffer_kb "
            << static_cast<long>(slots) * kPageSlotBytes / 1024 << "\npeak_kb " << PeakKilobytes()
            << "\n";
}

void Sql(sqlite3* db, const char* statement) {
  char* message = nullptr;
  if (sqlite3_exec(db, statement, nullptr, nullptr, &message) == SQLITE_OK) return;
  std::cerr << "engine_bench: " << statement << ": " << message << "\n";
  std::exit(1);
}

sqlite3_stmt* Prepare(sqlite3* db, const char* statement) {
  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare_v2(db, statement, -1, &prepared, nullptr) != SQLITE_OK) {
    std::cerr << "engine_bench: " << sqlite3_errmsg(db) << "\n";
    std::exit(1);
  }
  return prepared;
}

void BindText(sqlite3_stmt* s, int column, const std::string& text) {
  // SQLITE_STATIC means SQLite keeps the pointer without copying, so the text must stay unchanged
  // until it is rebound or the statement is finalized. The callers pass keys held in records,
  // which outlives every statement.
  sqlite3_bind_blob(s, column, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

void RunSqlite(const std::string& dir, const std::vector<BenchRecord>& records, long cacheKb) {
  std::string path = dir + "/sqlite.db";
  std::filesystem::remove(path);
  // A journal left by an interrupted run could otherwise be taken for the new database's own and
  // rolled back into it.
  std::filesystem::remove(path + "-journal");
  sqlite3* db = nullptr;
  std::string cacheSize =
      cacheKb > 0 ? "PRAGMA cache_size = -" + std::to_string(cacheKb) : "SELECT 1";
  double insert = Seconds([&] {
    sqlite3_open(path.c_str(), &db);
    Sql(db, cacheSize.c_str());
    Sql(db, "CREATE TABLE t(k1 BLOB, k2 BLOB, k3 BLOB, body BLOB)");
    Sql(db, "CREATE UNIQUE INDEX t1 ON t(k1)");
    Sql(db, "CREATE INDEX t2 ON t(k2)");
    Sql(db, "CREATE INDEX t3 ON t(k3)");
    // One transaction holds all the rows; without it each INSERT would commit, and pay for its
    // disk sync, separately.
    Sql(db, "BEGIN");
    sqlite3_stmt* insertRow = Prepare(db, "INSERT INTO t VALUES (?, ?, ?, ?)");
    for (const BenchRecord& r : records) {
      BindText(insertRow, 1, r.key1);
      BindText(insertRow, 2, r.key2);
      BindText(insertRow, 3, r.key3);
      sqlite3_bind_blob(insertRow, 4, r.bytes.data(), kRecordLength, SQLITE_STATIC);
      if (sqlite3_step(insertRow) != SQLITE_DONE) std::exit(1);
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(insertRow);
    }
    sqlite3_finalize(insertRow);
    Sql(db, "COMMIT");
    sqlite3_close(db);
  });
  sqlite3_open(path.c_str(), &db);
  // The cache size belongs to the connection and is not stored in the file, so it is set again
  // after reopening.
  Sql(db, cacheSize.c_str());
  sqlite3_stmt* find = Prepare(db, "SELECT body FROM t WHERE k1 = ?");
  auto lookups = [&](const std::vector<int>& which) {
    for (int i : which) {
      BindText(find, 1, records[i].key1);
      // The length is tested before memcmp so that a shorter body is never read past its end.
      if (sqlite3_step(find) != SQLITE_ROW || sqlite3_column_bytes(find, 0) != kRecordLength ||
          std::memcmp(sqlite3_column_blob(find, 0), records[i].bytes.data(), kRecordLength) != 0) {
        std::exit(1);
      }
      // Outside a BEGIN, the reset also ends the statement's implicit read transaction, so every
      // lookup in the first timing takes and drops its own lock.
      sqlite3_reset(find);
    }
  };
  lookups(MakeLookups(1));
  const std::vector<int> timed = MakeLookups(2);
  double lookup = Seconds([&] { lookups(timed); });
  // The same lookups again, but the first SELECT takes the read lock and COMMIT releases it, which
  // leaves out the locking per lookup.
  double lookupTransaction = Seconds([&] {
    Sql(db, "BEGIN");
    lookups(timed);
    Sql(db, "COMMIT");
  });
  sqlite3_finalize(find);
  int scanned = 0;
  auto scanIndex = [&] {
    // Index t2 holds k2 and the rowid in just this order, so SQLite can answer from it without
    // sorting or reading the table.
    sqlite3_stmt* all = Prepare(db, "SELECT k2, rowid FROM t ORDER BY k2, rowid");
    while (sqlite3_step(all) == SQLITE_ROW) ++scanned;
    sqlite3_finalize(all);
  };
  double scan = Seconds(scanIndex);
  if (scanned != kRecords) std::exit(1);
  double warmScan = Seconds(scanIndex);
  sqlite3_close(db);
  std::cout << "insert " << insert << "\nlookup " << lookup << "\nlookup_transaction "
            << lookupTransaction << "\nscan " << scan << "\nwarm_scan " << warmScan
            << "\npeak_kb " << PeakKilobytes() << "\n";
}

}  // namespace
}  // namespace tx::bench

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: engine_bench tx DIR | engine_bench sqlite DIR CACHE_KB\n";
    return 2;
  }
  std::string engine = argv[1];
  // The records are made before either engine starts, so generating them is in no timing and their
  // memory is already in data_kb.
  std::vector<tx::bench::BenchRecord> records = tx::bench::MakeRecords();
  std::cout << "data_kb " << tx::bench::PeakKilobytes() << "\n";
  if (engine == "tx") {
    tx::bench::RunTx(argv[2], records);
  } else if (engine == "sqlite") {
    // A missing CACHE_KB counts as 0, and so does text that atol cannot read as a number.
    tx::bench::RunSqlite(argv[2], records, argc == 4 ? std::atol(argv[3]) : 0);
  } else {
    return 2;
  }
  return 0;
}
