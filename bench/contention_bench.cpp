// Contention: N processes doing locked read-modify-write increments of random records of one
// database, TX through its multi-user layer (each process its own station, file-sharing
// network) and SQLite (rollback journal, one BEGIN IMMEDIATE transaction per increment, busy
// timeout). Also the cost of one lock and unlock against the number of indexes and stations.
//
//   contention_bench tx|tx-journal|sqlite|sqlite-nosync|sqlite-wal DIR PROCESSES OPERATIONS
//     prints "ops_per_second X" and "lost N" (increments missing from the final sum)
//   contention_bench lockcost DIR INDEXES HIGHEST_STATION ITERATIONS quiet|news
//     prints "us_per_lock_unlock X"
//   contention_bench change DIR ITERATIONS [single]
//     prints "us_per_change X": a journaled AddRecord with AddKey under its lock and unlock, on
//     a network (NetWare, station 1) or in single-user mode
//   contention_bench commits DIR ITERATIONS
//     prints "commits KIND X" for each kind of journaled change on a file-sharing network: the
//     file commits (fsync) per change, counted at the file seam
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/sqlite_peer.h"
#include "engine/btree.h"
#include "engine/data_file.h"
#include "engine/dos_file.h"
#include "engine/multi_user.h"
#include "engine/network.h"
#include "engine/page_buffer.h"
#include "engine/startup.h"
#include "engine/status.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/memory_budget.h"

namespace {

using namespace tx::engine;
using tx::GetI32;
using tx::PutI32;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 1000;
// The counter is the first 4 bytes of a record; the other 60 stay 0.
constexpr int32_t kRecordLength = 64;

// Brings the engine up as one station of the given network type. The type and the station number
// are set before InitEngine, which is told only whether there is a network at all. Too small a
// page buffer ends the process with code 2, just as an engine error does, and RunProcesses notices
// that code when the process is a worker.
void StartStation(uint8_t type, int station) {
  EngineStartup();
  NetworkType = type;
  StationNumber = static_cast<int16_t>(station);
  InitEngine(type != NetNone);
  if (!EngineStatus.Ok || InitPageBuffer(tx::platform::FreeMemory() / 2) < kMinPageSlots) {
    std::fprintf(stderr, "engine start failed: %d\n", EngineStatus.ErrorCode);
    std::exit(2);
  }
}

// Runs the step until it leaves EngineStatus.Ok set. Errors of class 2 are tried again without a
// limit; any other class ends the process with code 2. The pause is 20 to 119 microseconds, seeded
// with the process id so that processes waiting for the same lock do not keep waking in step.
template <typename Step>
void Retry(Step step) {
  std::mt19937 pause(static_cast<uint32_t>(getpid()));
  while (true) {
    step();
    if (EngineStatus.Ok) return;
    if (EngineErrorClass() != 2) {
      std::fprintf(stderr, "engine error %d\n", EngineStatus.ErrorCode);
      std::exit(2);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(20 + pause() % 100));
  }
}

RecordFile* OpenStation(const std::string& db, bool journaled) {
  RecordFile* f = nullptr;
  Retry([&] {
    if (journaled) {
      OpenRecordFileJournaled(f, db);
    } else {
      OpenRecordFile(f, db);
    }
  });
  return f;
}

// Creates the database with kRecords zeroed records, so that the sum of the counters afterwards
// equals the increments that were kept. The indexes are declared but get no keys. The engine is
// left again before the workers are forked, because each of them starts it under its own station
// number.
void CreateTxDatabase(const std::string& db, int indexes) {
  StartStation(NetShareCallerStation, 250);
  KeyInfoTable keys{};
  for (int i = 0; i < indexes; ++i) keys[static_cast<size_t>(i)] = KeyInfo{8, 0};
  RecordFile* f = nullptr;
  CreateRecordFile(f, db, kRecordLength, static_cast<int16_t>(indexes), keys);
  LockRecordFile(*f);
  std::vector<uint8_t> record(kRecordLength, 0);
  for (int i = 0; i < kRecords; ++i) {
    int32_t n = 0;
    SharedAddRecord(*f, n, record);
  }
  UnlockRecordFile(*f);
  CloseRecordFile(f);
  ExitEngine();
}

// One worker: it takes the lock, reads a random record, adds 1 to its counter, writes it back and
// unlocks. The read has to come after the lock; with a value read earlier, two stations could
// write back the same sum and one increment would be lost. The generator is seeded with the
// station number, so workers draw different sequences.
void TxWorker(const std::string& db, int station, int operations, bool journaled) {
  StartStation(NetShareCallerStation, station);
  RecordFile* f = OpenStation(db, journaled);
  std::mt19937 random(static_cast<uint32_t>(station));
  std::uniform_int_distribution<int32_t> pick(1, kRecords);
  std::vector<uint8_t> record(kRecordLength);
  for (int i = 0; i < operations; ++i) {
    int32_t n = pick(random);
    Retry([&] { LockRecordFile(*f); });
    GetRecord(*f, n, record);
    PutI32(record, 0, GetI32(record, 0) + 1);
    PutRecord(*f, n, record);
    Retry([&] { UnlockRecordFile(*f); });
  }
  CloseRecordFile(f);
}

// Adds up the counters of records 1 to kRecords. Contention calls it after RunProcesses has waited
// for the workers, so no increment is still under way.
int64_t TxSum(const std::string& db) {
  StartStation(NetShareCallerStation, 250);
  RecordFile* f = OpenStation(db, false);
  int64_t sum = 0;
  std::vector<uint8_t> record(kRecordLength);
  for (int32_t n = 1; n <= kRecords; ++n) {
    SharedGetRecord(*f, n, record);
    sum += GetI32(record, 0);
  }
  CloseRecordFile(f);
  return sum;
}

// Forks one child per process number, runs the work in it and returns the seconds until the last
// child has ended, which includes each child's engine start and open. A child leaves through
// _exit, so it neither runs the parent's exit handlers nor writes out output buffers copied by the
// fork. A child that fails ends the whole benchmark with code 2, and no figure is printed.
template <typename Work>
double RunProcesses(int processes, Work work) {
  auto start = Clock::now();
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      work(p);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(2);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int Contention(const std::string& peer, const std::string& dir, int processes, int operations) {
  std::filesystem::create_directories(dir);
  double seconds = 0;
  int64_t sum = 0;
  if (peer.rfind("sqlite", 0) == 0) {
    tx::bench::SqliteMode synchronous = peer == "sqlite"        ? tx::bench::SqliteMode::Fsync
                                        : peer == "sqlite-wal" ? tx::bench::SqliteMode::Wal
                                                               : tx::bench::SqliteMode::NoSync;
    std::string db = dir + "/contention.sqlite";
    std::filesystem::remove(db);
    if (!tx::bench::CreateSqlitePeer(db, kRecords, synchronous)) return 2;
    seconds = RunProcesses(processes, [&](int p) {
      tx::bench::RunSqliteWorker(db, kRecords, operations, static_cast<uint32_t>(p + 1),
                                 synchronous);
    });
    sum = tx::bench::SqliteCounterSum(db);
  } else {
    std::string db = dir + "/CONTEND";
    CreateTxDatabase(db, 1);
    bool journaled = peer == "tx-journal";
    seconds = RunProcesses(processes, [&](int p) { TxWorker(db, p + 1, operations, journaled); });
    sum = TxSum(db);
  }
  std::printf("ops_per_second %.0f\nlost %lld\n", processes * operations / seconds,
              static_cast<long long>(static_cast<int64_t>(processes) * operations - sum));
  return 0;
}

// With `news`, every lock first finds news of everything changed in its slot (what another
// station's journaled unlock leaves), so it drops its pages and re-reads every header.
int LockCost(const std::string& dir, int indexes, int highestStation, int iterations, bool news) {
  std::filesystem::create_directories(dir);
  std::string db = dir + "/LOCKCOST";
  setenv("TX_NET_CONNECTION", "1", 1);
  // The highest station reaches the engine only through this variable, so it is set before
  // StartStation.
  setenv("TX_NET_MAX_CONNECTIONS", std::to_string(highestStation).c_str(), 1);
  for (const char* ext : {".DAT", ".IX", ".DIA"}) std::filesystem::remove(db + ext);
  StartStation(NetNetWare, 1);
  KeyInfoTable keys{};
  for (int i = 0; i < indexes; ++i) keys[static_cast<size_t>(i)] = KeyInfo{8, 0};
  RecordFile* f = nullptr;
  CreateRecordFile(f, db, kRecordLength, static_cast<int16_t>(indexes), keys);
  if (!EngineStatus.Ok) return 2;
  auto start = Clock::now();
  const std::vector<uint8_t> everything(f->SharedState->SlotSize, 0xFF);
  // The slots follow 3 leading bytes and are indexed by station number: with a slot size of 8,
  // station 1 has its slot at byte 11.
  const int64_t ownSlot = 3 + static_cast<int64_t>(StationNumber) * f->SharedState->SlotSize;
  for (int i = 0; i < iterations; ++i) {
    // This write is inside the timed loop, so the figure for news includes one block write per
    // lock.
    if (news) WriteBlock(f->DialogFile, ownSlot, everything);
    LockRecordFile(*f);
    UnlockRecordFile(*f);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  CloseRecordFile(f);
  std::printf("us_per_lock_unlock %.2f\n", seconds * 1e6 / iterations);
  return 0;
}

// A new database of `indexes` indexes of one kind, opened journaled (null when that fails).
RecordFile* CreateJournaled(const std::string& db, int indexes, KeyInfo key) {
  KeyInfoTable keys{};
  for (int i = 0; i < indexes; ++i) keys[static_cast<size_t>(i)] = key;
  RecordFile* f = nullptr;
  CreateRecordFile(f, db, kRecordLength, static_cast<int16_t>(indexes), keys);
  if (EngineStatus.Ok) CloseRecordFile(f);
  if (EngineStatus.Ok) OpenRecordFileJournaled(f, db);
  return EngineStatus.Ok ? f : nullptr;
}

// One journaled change after another, each under its own lock and unlock, as the programs add a
// file: the record, then its key.
int JournaledChange(const std::string& dir, int iterations, bool singleUser) {
  std::filesystem::create_directories(dir);
  std::string db = dir + "/CHANGE";
  setenv("TX_NET_CONNECTION", "1", 1);
  setenv("TX_NET_MAX_CONNECTIONS", "1", 1);
  for (const char* ext : {".DAT", ".IX", ".DIA"}) std::filesystem::remove(db + ext);
  StartStation(singleUser ? NetNone : NetNetWare, singleUser ? 0 : 1);
  RecordFile* f = CreateJournaled(db, 1, KeyInfo{8, 0});
  if (f == nullptr) return 2;
  std::vector<uint8_t> record(kRecordLength, 0);
  char key[16];
  auto start = Clock::now();
  for (int i = 0; i < iterations; ++i) {
    std::snprintf(key, sizeof key, "%08d", (i * 7919) % 100000000);
    LockRecordFile(*f);
    int32_t n = 0;
    SharedAddRecord(*f, n, record);
    SharedAddKey(*f, 1, n, key);
    UnlockRecordFile(*f);
    if (!EngineStatus.Ok) return 2;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  CloseRecordFile(f);
  std::printf("us_per_change %.2f\n", seconds * 1e6 / iterations);
  return 0;
}

// The commits one change costs, for each kind a program or the sysop makes: a record rewritten
// (the contention increment), an upload (a record and six keys in three indexes as one combined
// change), and txdb exec's record and two keys under one lock (each operation its own change).
int CommitsPerChange(const std::string& dir, int iterations) {
  std::filesystem::create_directories(dir);
  std::string db = dir + "/COMMITS";
  for (const char* ext : {".DAT", ".IX", ".DIA"}) std::filesystem::remove(db + ext);
  StartStation(NetShareCallerStation, 1);
  RecordFile* f = CreateJournaled(db, 3, KeyInfo{20, 1});
  if (f == nullptr) return 2;
  std::vector<uint8_t> record(kRecordLength, 0);
  int serial = 0;
  auto key = [&serial] {
    char text[24];
    std::snprintf(text, sizeof text, "%020d", (++serial * 7919) % 1000003);
    return std::string(text);
  };
  auto measure = [&](const char* kind, auto change) {
    const uint64_t before = tx::platform::FileCallCount(tx::platform::FileCall::Commit);
    for (int i = 0; i < iterations; ++i) {
      LockRecordFile(*f);
      change();
      UnlockRecordFile(*f);
      if (!EngineStatus.Ok) std::exit(2);
    }
    const uint64_t commits = tx::platform::FileCallCount(tx::platform::FileCall::Commit) - before;
    std::printf("commits %s %.2f\n", kind, static_cast<double>(commits) / iterations);
  };
  int32_t n = 0;
  measure("upload", [&] {
    BeginCombinedChange(*f);
    SharedAddRecord(*f, n, record);
    for (int k = 0; k < 6; ++k) SharedAddKey(*f, 1 + k % 3, n, key());
  });
  measure("increment", [&] {
    GetRecord(*f, 1 + serial++ % n, record);
    PutRecord(*f, 1 + serial % n, record);
  });
  measure("exec", [&] {
    SharedAddRecord(*f, n, record);
    SharedAddKey(*f, 1, n, key());
    SharedAddKey(*f, 2, n, key());
  });
  CloseRecordFile(f);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "commits") {
    return CommitsPerChange(argv[2], std::atoi(argv[3]));
  }
  if (argc == 7 && std::string(argv[1]) == "lockcost") {
    return LockCost(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                    std::string(argv[6]) == "news");
  }
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "change") {
    return JournaledChange(argv[2], std::atoi(argv[3]), argc == 5);
  }
  if (argc == 5) return Contention(argv[1], argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  std::fprintf(stderr,
               "usage: contention_bench tx|tx-journal|sqlite|sqlite-nosync|sqlite-wal DIR PROCESSES OPS\n"
               "       contention_bench commits DIR ITERATIONS\n"
               "       contention_bench lockcost DIR INDEXES HIGHEST_STATION ITERATIONS quiet|news\n"
               "       contention_bench change DIR ITERATIONS [single]\n");
  return 2;
}
