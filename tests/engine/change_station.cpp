// One station of the randomized multi-station test: combined changes under the database's lock,
// as the programs make them, with the file seam killing the process or failing a call now and
// then (inside a change, inside its unlock, and in the change after a failed unlock).
//
//   change_station DB LOGDIR STATION SEED CHANGES
//
// Each change adds a record (its first four bytes the change's id) with the keys R<id> in
// index 1 and S<id> in index 2, renames a record the station added before (its index 2 key
// S<id> becomes T<id> or back: key operations alone), or deletes one with both its keys. The
// station appends "try add|ren|del ID" to LOGDIR/<station> before the unlock and
// "ok add|ren|del ID" once the change's operations and the unlock all answered ok. Before each
// change, under the lock, every change another station logged ok must be visible: a station
// with cached pages that misses one exits 3. Exit 0 after CHANGES changes (or a kill).
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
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
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/memory_budget.h"

namespace {

using namespace tx::engine;
using tx::PutI32;
using tx::platform::FaultAnswer;
using tx::platform::FileCall;

constexpr int32_t kRecordLength = 32;

struct Fault {
  FileCall call = FileCall::Write;
  int countdown = 0;  // 0: disarmed
  bool kill = false;
};
Fault fault;

FaultAnswer Strike(Fault& armed, FileCall call, tx::platform::FileHandle) {
  if (armed.countdown == 0 || call != armed.call || --armed.countdown != 0) return {};
  if (armed.kill) raise(SIGKILL);
  return {EIO, false};
}

// A change commits a few times and writes a few dozen times: the countdowns reach them all,
// the first few (the journal's) most often.
void Arm(std::mt19937& random, bool kill) {
  const bool commit = random() % 2 == 0;
  const uint32_t range = commit ? 4 : random() % 2 ? 4 : 24;
  fault = Fault{commit ? FileCall::Commit : FileCall::Write,
                static_cast<int>(1 + random() % range), kill};
  tx::platform::SetFaultHook(tx::platform::FaultHookOn<Strike>(fault));
}

void Disarm() {
  fault.countdown = 0;
  tx::platform::SetFaultHook({});
}

[[noreturn]] void Stop(int status, const std::string& why) {
  std::fprintf(stderr, "station %d: %s (error %d)\n", StationNumber, why.c_str(),
               EngineStatus.ErrorCode);
  std::exit(status);
}

// A key of 30 bytes: the letter, the id in eight digits, then dashes.
std::string KeyOf(char kind, int32_t id) {
  char key[16];
  std::snprintf(key, sizeof key, "%c%08d", kind, id);
  std::string text = key;
  return text + std::string(30 - text.size(), '-');
}

// What the stations' logs say: per station, per id, the last "ok" operation and whether a later
// one was only tried.
struct Logged {
  std::map<int32_t, std::string> done;  // id -> "add", "ren" or "del"
  std::map<int32_t, char> letter;       // id -> its index 2 key's letter after the last ok
  std::set<int32_t> pending;            // tried after the last ok
};

Logged ReadLog(const std::string& path) {
  Logged logged;
  std::ifstream in(path);
  std::string word, op;
  int32_t id = 0;
  while (in >> word >> op >> id) {
    if (word == "ok") {
      logged.done[id] = op;
      logged.pending.erase(id);
      char& letter = logged.letter[id];
      letter = op == "add" ? 'S' : op == "ren" ? static_cast<char>('S' + 'T' - letter) : letter;
    } else {
      logged.pending.insert(id);
    }
  }
  return logged;
}

void Append(const std::string& path, const std::string& line) {
  std::ofstream out(path, std::ios::app);
  out << line << "\n";
}

template <typename Step>
void Retry(const char* what, Step step) {
  for (int attempt = 0; attempt < 100000; ++attempt) {
    step();
    if (EngineStatus.Ok) return;
    if (EngineErrorClass() != 2) Stop(1, what);
    std::this_thread::sleep_for(std::chrono::microseconds(50 + attempt % 200));
  }
  Stop(1, std::string(what) + ": still locked");
}

// Under the write lock: every change the other stations logged ok is visible from here.
void ExpectOthersChanges(RecordFile& f, const std::string& logs) {
  for (const auto& entry : std::filesystem::directory_iterator(logs)) {
    if (entry.path().filename() == std::to_string(StationNumber)) continue;
    Logged other = ReadLog(entry.path().string());
    for (const auto& [id, op] : other.done) {
      if (other.pending.contains(id)) continue;
      int32_t n = 0;
      FindKey(f, 1, n, KeyOf('R', id));
      const std::string whose = "station " + entry.path().filename().string() + "'s record " +
                                std::to_string(id);
      if (op != "del" && !EngineStatus.Ok) Stop(3, "stale cache: " + whose + " is not there");
      if (op == "del" && EngineStatus.Ok) Stop(3, "stale cache: " + whose + " is still there");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: change_station DB LOGDIR STATION SEED CHANGES\n");
    return 2;
  }
  const std::string db = argv[1], logs = argv[2];
  EngineStartup();
  NetworkType = NetShareCallerStation;
  StationNumber = static_cast<int16_t>(std::atoi(argv[3]));
  InitEngine(true);
  if (!EngineStatus.Ok) Stop(1, "start the network");
  if (InitPageBuffer(tx::platform::FreeMemory() - 64 * kPageSlotBytes) < kMinPageSlots) {
    Stop(1, "page buffer");
  }
  std::mt19937 random(static_cast<uint32_t>(std::atoi(argv[4])));
  const std::string ownLog = logs + "/" + argv[3];
  Logged own = ReadLog(ownLog);
  // Added, committed, not deleted, nothing pending: id -> its index 2 key's letter.
  std::map<int32_t, char> mine;
  for (const auto& [id, op] : own.done) {
    if (op != "del" && !own.pending.contains(id)) mine[id] = own.letter[id];
  }
  RecordFile* f = nullptr;
  Retry("open", [&] { OpenRecordFileJournaled(f, db); });
  const int changes = std::atoi(argv[5]);
  // Ids are the station's own, never used twice (not even by a process of it that was killed).
  int32_t nextId = StationNumber * 1000000;
  for (const auto& [id, op] : own.done) nextId = std::max(nextId, id);
  for (int32_t id : own.pending) nextId = std::max(nextId, id);
  bool locked = false;
  std::pair<int32_t, char> pendingRename{0, 'S'};
  for (int c = 0; c < changes; ++c) {
    if (!locked) Retry("lock", [&] { LockRecordFile(*f); });
    locked = true;
    ExpectOthersChanges(*f, logs);
    const uint32_t dice = random() % 12;
    if (dice < 4) Arm(random, true);  // killed somewhere in the change or its unlock
    if (dice == 4) Arm(random, false);
    BeginCombinedChange(*f);
    bool ok = EngineStatus.Ok;
    auto step = [&ok](auto operation) {
      if (!ok) return;
      operation();
      ok = EngineStatus.Ok;
    };
    std::string line;
    const uint32_t kind = mine.empty() ? 0 : random() % 3;
    if (kind == 0) {
      const int32_t id = ++nextId;
      line = "add " + std::to_string(id);
      Append(ownLog, "try " + line);
      std::vector<uint8_t> record(kRecordLength, static_cast<uint8_t>(id));
      PutI32(record, 0, id);
      int32_t n = 0;
      step([&] { AddRecord(*f, n, record); });
      step([&] { AddKey(*f, 1, n, KeyOf('R', id)); });
      step([&] { AddKey(*f, 2, n, KeyOf('S', id)); });
      mine[id] = 'S';
    } else {
      auto picked = std::next(mine.begin(), static_cast<long>(random() % mine.size()));
      const int32_t id = picked->first;
      const char letter = picked->second;
      mine.erase(picked);  // back only once the change is known to be done
      int32_t n = 0;
      FindKey(*f, 1, n, KeyOf('R', id));
      if (!EngineStatus.Ok) Stop(4, "own record " + std::to_string(id) + " is not there");
      const char renamed = static_cast<char>('S' + 'T' - letter);
      line = std::string(kind == 1 ? "ren" : "del") + " " + std::to_string(id);
      Append(ownLog, "try " + line);
      step([&] { DeleteKey(*f, 2, n, KeyOf(letter, id)); });
      if (kind == 1) {
        step([&] { AddKey(*f, 2, n, KeyOf(renamed, id)); });
      } else {
        step([&] { DeleteKey(*f, 1, n, KeyOf('R', id)); });
        step([&] { DeleteRecord(*f, n); });
      }
      if (kind == 1) pendingRename = {id, renamed};
    }
    if (dice == 5) Arm(random, false);  // the unlock fails
    UnlockRecordFile(*f);
    const bool unlocked = EngineStatus.Ok;
    Disarm();
    if (ok && unlocked) {
      Append(ownLog, "ok " + line);
      if (pendingRename.first != 0) mine[pendingRename.first] = pendingRename.second;
    } else if (line.rfind("add", 0) == 0) {
      mine.erase(std::stoi(line.substr(4)));  // its outcome is unknown: never touched again
    }
    pendingRename = {0, 'S'};
    locked = !unlocked;  // a failed unlock keeps the lock: the next change runs under it
  }
  if (locked) Retry("unlock", [&] { UnlockRecordFile(*f); });
  Retry("close", [&] { CloseRecordFile(f); });
  ReleasePageBuffer();
  ExitEngine();
  return 0;
}
