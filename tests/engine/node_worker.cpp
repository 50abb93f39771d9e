// One board node for the multi-node tests: a separate process with its own station number
// under a file-sharing network, doing locked read-modify-write increments of record 1 and adding
// one key per increment. Lock conflicts are retried after a short random pause, as the programs
// do. Exit status 0, or 1 with the reason on standard error.
//
//   node_worker DB STATION INCREMENTS journal|plain
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/btree.h"
#include "engine/data_file.h"
#include "engine/multi_user.h"
#include "engine/network.h"
#include "engine/page_buffer.h"
#include "engine/startup.h"
#include "engine/status.h"
#include "platform/little_endian.h"
#include "platform/memory_budget.h"

namespace {

using namespace tx::engine;
using tx::GetI32;
using tx::PutI32;

std::mt19937 pauses(std::random_device{}());

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "station %d: %s (error %d)\n", StationNumber, what.c_str(),
               EngineStatus.ErrorCode);
  std::exit(1);
}

std::string KeyOf(int32_t value) {
  char key[16];
  std::snprintf(key, sizeof key, "K%06d", value);
  return key;
}

// Repeats `step` while it meets a lock conflict (error class 2).
template <typename Step>
void Retry(const char* what, Step step) {
  for (int attempt = 0; attempt < 200000; ++attempt) {
    step();
    if (EngineStatus.Ok) return;
    if (EngineErrorClass() != 2) Fail(what);
    std::this_thread::sleep_for(std::chrono::microseconds(20 + pauses() % 200));
  }
  Fail(std::string(what) + ": still locked");
}

void Increment(RecordFile& f, std::mt19937& random) {
  Retry("lock", [&] { LockRecordFile(f); });
  std::vector<uint8_t> record(static_cast<size_t>(DataRecordLength(f)));
  GetRecord(f, 1, record);
  if (!EngineStatus.Ok) Fail("read the counter");
  int32_t value = GetI32(record, 0);
  // Under the write lock every key added before, by any station, must be visible.
  int32_t found = 0;
  if (value > 0) {
    FindKey(f, 1, found, KeyOf(value - 1));
    if (!EngineStatus.Ok) Fail("stale cache: no key " + KeyOf(value - 1));
  }
  PutI32(record, 0, value + 1);
  PutRecord(f, 1, record);
  if (!EngineStatus.Ok) Fail("write the counter");
  AddKey(f, 1, 1, KeyOf(value));
  if (!EngineStatus.Ok) Fail("add " + KeyOf(value));
  Retry("unlock", [&] { UnlockRecordFile(f); });
  // A read without the lock sees the others' keys too.
  int32_t earlier = static_cast<int32_t>(random() % static_cast<uint32_t>(value + 1));
  Retry("find", [&] { SharedFindKey(f, 1, found, KeyOf(earlier)); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: node_worker DB STATION INCREMENTS journal|plain\n");
    return 2;
  }
  EngineStartup();
  NetworkType = NetShareCallerStation;
  StationNumber = static_cast<int16_t>(std::atoi(argv[2]));
  InitEngine(true);
  if (!EngineStatus.Ok) Fail("start the network");
  if (InitPageBuffer(tx::platform::FreeMemory() - 16 * kPageSlotBytes) < kMinPageSlots) {
    Fail("page buffer");
  }
  bool journaled = std::string(argv[4]) == "journal";
  RecordFile* f = nullptr;
  Retry("open", [&] {
    if (journaled) {
      OpenRecordFileJournaled(f, argv[1]);
    } else {
      OpenRecordFile(f, argv[1]);
    }
  });
  std::mt19937 random(static_cast<uint32_t>(StationNumber));
  int increments = std::atoi(argv[3]);
  for (int i = 0; i < increments; ++i) Increment(*f, random);
  Retry("close", [&] { CloseRecordFile(f); });
  ReleasePageBuffer();
  ExitEngine();
  return 0;
}
