// Journaled changes when the host loses power: every change, the power failing before each of
// its writes and commits (and once after it returned) under every keep/drop rule, in a child
// process whose file seam keeps what was not committed pending. After the reboot the database
// opens (replaying its journal), decodes to exactly its state before the change or after it, and
// to the state after it when the change had returned; its check is clean.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/btree.h"
#include "engine/check.h"
#include "engine/error_numbers.h"
#include "engine/journal.h"
#include "engine/variable_records.h"
#include "platform/little_endian.h"
#include "platform/power_loss.h"
#include "tests/engine/db_snapshot.h"
#include "tests/engine/full_tree.h"
#include "tests/engine/journal_commit_switch.h"
#include "tests/engine/multi_user_fixture.h"
#include "tests/engine/node_workers.h"

namespace tx::engine {
namespace {

namespace fs = std::filesystem;
using platform::PowerLossRule;
using testing::DbSnapshot;
using testing::TakeSnapshot;

constexpr int kDuring = 10;  // the child's exit: the power failed inside the change
constexpr int kAfter = 11;   // ... after the change (and its unlock) had returned
constexpr int kBroken = 12;  // the change itself went wrong
constexpr PowerLossRule kRules[] = {PowerLossRule::DropAll, PowerLossRule::KeepAll,
                                    PowerLossRule::RandomSubset, PowerLossRule::TornSectors};
constexpr const char* kRuleNames[] = {"all dropped", "all kept", "random subset", "torn"};

// The power fails just before the n-th write or commit since the simulation started.
struct PowerCut {
  uint64_t at = 0;
  uint64_t seen = 0;
  PowerLossRule rule = PowerLossRule::DropAll;
  uint32_t seed = 0;
};

platform::FaultAnswer FailThePower(PowerCut& cut, platform::FileCall call, platform::FileHandle) {
  if (call != platform::FileCall::Write && call != platform::FileCall::Commit) return {};
  if (++cut.seen == cut.at) {
    platform::PowerFail(cut.rule, cut.seed);
    _exit(kDuring);
  }
  return {};
}

platform::FaultAnswer CountEvents(uint64_t& events, platform::FileCall call, platform::FileHandle) {
  events += call == platform::FileCall::Write || call == platform::FileCall::Commit;
  return {};
}

std::vector<uint8_t> Bytes(size_t length, uint8_t fill) {
  return std::vector<uint8_t>(length, fill);
}

void AddKeys(RecordFile& f, uint32_t count, uint32_t step, uint32_t offset) {
  for (uint32_t k = 0; k < count; ++k) SharedAddKey(f, 1, 1, Key4(step * k + offset));
}

int32_t variableRecord = 0;  // the record the rewrite case changes

struct JournaledChange {
  const char* name;
  void (*prepare)(RecordFile&);  // under the lock, before the change; may be null
  void (*change)(RecordFile&);
  uint64_t TreeCounters::*reshaping;  // the step the change must take, or null
  bool fullTree = false;              // on the full two-level database instead
  // A variable record is stored by several journaled changes, each whole; the record based at
  // this number is judged instead (0: none).
  int32_t variableBase = 0;
};

const JournaledChange kChanges[] = {
    {"AddRecord appending", nullptr,
     [](RecordFile& f) {
       int32_t n = 0;
       SharedAddRecord(f, n, Bytes(40, 0xA1));
     },
     nullptr},
    {"AddRecord reusing", [](RecordFile& f) { SharedDeleteRecord(f, 2); },
     [](RecordFile& f) {
       int32_t n = 0;
       SharedAddRecord(f, n, Bytes(40, 0xA2));
     },
     nullptr},
    {"DeleteRecord", nullptr, [](RecordFile& f) { SharedDeleteRecord(f, 3); }, nullptr},
    {"AddKey splitting every level", nullptr,
     [](RecordFile& f) { SharedAddKey(f, 1, 7, Key4(2 * 2000 + 1)); }, &TreeCounters::RootGrowths,
     true},
    // After the root split the left leaf holds 31 keys; 31 more fill it, its neighbour has room.
    {"AddKey shifting", [](RecordFile& f) { AddKeys(f, 63, 100, 0), AddKeys(f, 31, 100, 50); },
     [](RecordFile& f) { SharedAddKey(f, 1, 1, Key4(25)); }, &TreeCounters::Shifts},
    {"DeleteKey borrowing", [](RecordFile& f) { AddKeys(f, 63, 100, 0), AddKeys(f, 1, 1, 6250); },
     [](RecordFile& f) { SharedDeleteKey(f, 1, 1, Key4(0)); }, &TreeCounters::Borrows},
    {"DeleteKey merging and shrinking the root", [](RecordFile& f) { AddKeys(f, 63, 100, 0); },
     [](RecordFile& f) { SharedDeleteKey(f, 1, 1, Key4(0)); }, &TreeCounters::RootShrinks},
    {"variable record added", nullptr,
     [](RecordFile& f) {
       int32_t n = 0;
       AddVariableRecord(f, n, Bytes(150, 0xB1));
     },
     nullptr, false, 9},
    {"variable record rewritten",
     [](RecordFile& f) { AddVariableRecord(f, variableRecord, Bytes(150, 0xB2)); },
     [](RecordFile& f) { PutVariableRecord(f, variableRecord, Bytes(90, 0xB3)); }, nullptr, false,
     9},
    // Combined changes: the whole of each is there, or none of it.
    {"combined: a reused record with keys in both indexes, one splitting the root",
     [](RecordFile& f) { SharedDeleteRecord(f, 2), AddKeys(f, 62, 2, 0); },
     [](RecordFile& f) {
       BeginCombinedChange(f);
       int32_t n = 0;
       SharedAddRecord(f, n, Bytes(40, 0xC1));
       if (EngineStatus.Ok) SharedAddKey(f, 1, n, Key4(61));
       if (EngineStatus.Ok) SharedAddKey(f, 2, n, Key4(7));
       if (EngineStatus.Ok) SharedAddKey(f, 2, n, Key4(9));
     },
     &TreeCounters::RootGrowths},
    // The root shrinks, freeing two pages, which the split after it takes back; record 3 is
    // deleted and taken again, with its old contents (record contents are not journaled).
    {"combined: pages and a record freed and taken again",
     [](RecordFile& f) { AddKeys(f, 63, 100, 0); },
     [](RecordFile& f) {
       BeginCombinedChange(f);
       SharedDeleteKey(f, 1, 1, Key4(0));
       for (uint32_t k = 0; k < 2 && EngineStatus.Ok; ++k) SharedAddKey(f, 1, 1, Key4(1 + k));
       if (EngineStatus.Ok) SharedDeleteRecord(f, 3);
       int32_t n = 0;
       if (EngineStatus.Ok) SharedAddRecord(f, n, Bytes(40, 3));
       if (EngineStatus.Ok) SharedAddKey(f, 2, n, Key4(5));
     },
     &TreeCounters::RootGrowths},
    // The deletion's entry names the record count after the append, which a power loss can take
    // from the data file again.
    {"combined: a record appended, then an older one deleted", nullptr,
     [](RecordFile& f) {
       BeginCombinedChange(f);
       int32_t n = 0;
       SharedAddRecord(f, n, Bytes(40, 0xC2));
       if (EngineStatus.Ok) SharedDeleteRecord(f, 2);
     },
     nullptr},
    // The base record, rewritten in place, points to the new chain whatever is undone after it.
    {"combined: a variable record rewritten with a new chain, then a key",
     [](RecordFile& f) { AddVariableRecord(f, variableRecord, Bytes(150, 0xB2)); },
     [](RecordFile& f) {
       BeginCombinedChange(f);
       PutVariableRecord(f, variableRecord, Bytes(120, 0xB4));
       if (EngineStatus.Ok) SharedAddKey(f, 2, variableRecord, Key4(3));
     },
     nullptr, false, 9},
    // 1 + 34 (the data header) + 2 x (716 (a leaf of 54 keys) + 34 (its header)) = 1535: the
    // deletion's batch would begin at the last byte of the dialog file's third sector.
    {"combined: a batch that would begin at a sector's last byte",
     [](RecordFile& f) {
       for (uint32_t k = 0; k < 54; ++k) SharedAddKey(f, 1, 1, Key4(2 * k)), SharedAddKey(f, 2, 1, Key4(k));
     },
     [](RecordFile& f) {
       BeginCombinedChange(f);
       int32_t n = 0;
       SharedAddRecord(f, n, Bytes(40, 0xC5));
       if (EngineStatus.Ok) SharedAddKey(f, 1, n, Key4(1));
       if (EngineStatus.Ok) SharedAddKey(f, 2, n, Key4(1));
       if (EngineStatus.Ok) SharedDeleteRecord(f, 2);
     },
     nullptr},
    // Twenty full leaves split in one change, each taking a page (the free chain's five, then
    // new ones): more pages than the buffer's 32 slots, so logged and taken pages are written
    // back before the change ends.
    {"combined: twenty splits, more pages than the buffer holds",
     nullptr,
     [](RecordFile& f) {
       BeginCombinedChange(f);
       for (uint32_t k = 0; k < 20 && EngineStatus.Ok; ++k) SharedAddKey(f, 1, 7, Key4(396 * k + 1));
     },
     &TreeCounters::RootGrowths, true},
    {"combined: a variable record with its key",
     nullptr,
     [](RecordFile& f) {
       BeginCombinedChange(f);
       int32_t n = 0;
       AddVariableRecord(f, n, Bytes(150, 0xC3));
       if (EngineStatus.Ok) SharedAddKey(f, 2, n, Key4(3));
     },
     nullptr},
};

void CopyDatabase(const std::string& from, const std::string& to) {
  for (const char* ext : {".DAT", ".IX", ".DIA"}) {
    fs::copy_file(from + ext, to + ext, fs::copy_options::overwrite_existing);
  }
}

// What the trials of one run found.
struct Tally {
  std::array<int, 4> losses{};  // per rule
  int before = 0, after = 0, damaged = 0;
  int strayRecords = 0;  // records in use that no chain holds, left by a variable-record change
  std::string firstDamage;
};

constexpr int32_t kRecordLength = 40;
constexpr int32_t kFixedRecords = 4;

// The variable record based at `base` as a snapshot holds it ("absent" when the base is not in
// use, "broken" when its chain leaves the records in use); `chain` collects its records.
std::string VariableRecordIn(const DbSnapshot& s, int32_t base, std::set<int32_t>& chain) {
  if (!s.records.contains(base)) return "absent";
  std::string content;
  for (int32_t m = base; m != 0;) {
    auto record = s.records.find(m);
    if (record == s.records.end() || !chain.insert(m).second) return "broken";
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(record->second.data()),
                                   record->second.size());
    size_t used = GetU16(bytes, kRecordLength - 6);
    size_t from = m == base ? 0 : 1;
    if (from + used > kRecordLength - 6u) return "broken";
    content += record->second.substr(from, used);
    m = GetI32(bytes, kRecordLength - 4);
  }
  return content;
}

// For a variable-record change: the record is whole, as before or after; the other records are
// as they were; what else is in use is stray (counted).
bool VariableRecordWhole(const JournaledChange& c, const DbSnapshot& before,
                         const DbSnapshot& after, const DbSnapshot& found, bool returned,
                         int& stray) {
  std::set<int32_t> chain, afterChain, beforeChain;
  std::string now = VariableRecordIn(found, c.variableBase, chain);
  bool whole = now == VariableRecordIn(after, c.variableBase, afterChain) ||
               (!returned && now == VariableRecordIn(before, c.variableBase, beforeChain));
  for (const auto& [n, bytes] : found.records) {
    if (n <= kFixedRecords) {
      whole = whole && before.records.contains(n) && before.records.at(n) == bytes;
    } else if (!chain.contains(n)) {
      stray += 1;
    }
  }
  return whole && (!returned || found == after);
}

class PowerLossTest : public MultiUserTest, public ::testing::WithParamInterface<uint8_t> {
 protected:
  void SetUp() override {
    slots = 32;
    MultiUserTest::SetUp();
    StartNetwork(GetParam(), GetParam() == NetNone ? 0 : 3);
    ASSERT_TRUE(AllocVarRecBuffer(512));
  }
  void TearDown() override {
    JournaledCommitsUnderNetwork = true;
    FreeVarRecBuffer();
    MultiUserTest::TearDown();
  }

  // PREP: the database before the change; returns the state after it, run without a loss.
  DbSnapshot Prepare(const JournaledChange& c, uint64_t& events) {
    // Only for its commits, which it then makes without waiting for the disk.
    platform::StartPowerLossSimulation();
    if (c.fullTree) {
      WriteFullTwoLevelDatabase(Name("PREP"));
    } else {
      RecordFile* f = CreateShared("PREP", kRecordLength, {{4, 0}, {4, 1}});
      CloseRecordFile(f);
    }
    RecordFile* f = OpenShared("PREP", true);
    Lock(*f);
    int32_t n = 0;
    for (uint8_t i = 1; !c.fullTree && i <= kFixedRecords; ++i) {
      SharedAddRecord(*f, n, Bytes(kRecordLength, i));
    }
    if (c.prepare) c.prepare(*f);
    EXPECT_TRUE(EngineStatus.Ok) << c.name << ": " << EngineStatus.ErrorCode;
    Unlock(*f);
    CloseRecordFile(f);
    platform::StopPowerLossSimulation();
    // The change without a loss, in a child as every trial runs (the variable-record buffer's
    // leftovers, written past a record's used length, are then those of the trials too).
    CopyDatabase(Name("PREP"), Name("AFTER"));
    int counted[2];
    if (pipe(counted) != 0) ADD_FAILURE() << "pipe";
    pid_t child = fork();
    if (child == 0) {
      RecordFile* file = nullptr;
      OpenRecordFileJournaled(file, Name("AFTER"));
      TreeCounters counters = BTreeCounters();
      uint64_t eventsSeen = 0;
      platform::SetFaultHook(platform::FaultHookOn<CountEvents>(eventsSeen));
      if (EngineStatus.Ok) LockRecordFile(*file);
      if (EngineStatus.Ok) c.change(*file);
      if (EngineStatus.Ok) UnlockRecordFile(*file);
      if (!EngineStatus.Ok) _exit(kBroken);
      platform::ClearFaults();
      CloseRecordFile(file);
      bool reshaped = !c.reshaping || BTreeCounters().*c.reshaping > counters.*c.reshaping;
      if (write(counted[1], &eventsSeen, sizeof eventsSeen) != sizeof eventsSeen) _exit(kBroken);
      _exit(reshaped ? 0 : 1);
    }
    close(counted[1]);
    events = 0;
    if (read(counted[0], &events, sizeof events) != sizeof events) events = 0;
    close(counted[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << c.name << ": the change failed or did not take its step (" << status << ")";
    return TakeSnapshot(Name("AFTER"));
  }

  // One trial on a copy of PREP: the power fails before event `at` (0: after the change).
  int RunTrial(const JournaledChange& c, uint64_t at, PowerLossRule rule, uint32_t seed) {
    CopyDatabase(Name("PREP"), Name("TRIAL"));
    pid_t child = fork();
    if (child == 0) {
      RecordFile* f = nullptr;
      OpenRecordFileJournaled(f, Name("TRIAL"));
      if (!EngineStatus.Ok) _exit(kBroken);
      platform::StartPowerLossSimulation();
      PowerCut powerCut{at, 0, rule, seed};
      platform::SetFaultHook(platform::FaultHookOn<FailThePower>(powerCut));
      LockRecordFile(*f);
      if (EngineStatus.Ok) c.change(*f);
      if (EngineStatus.Ok) UnlockRecordFile(*f);
      if (!EngineStatus.Ok) _exit(kBroken);
      platform::PowerFail(rule, seed);
      _exit(kAfter);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return ExitStatusOf(status);
  }

  // Reopens the trial's database after the reboot and judges what it holds. The reopen runs
  // under the simulation too, for its commits alone (nothing is lost from it).
  void Judge(const JournaledChange& c, const std::string& where, int exit,
             const DbSnapshot& before, const DbSnapshot& after, Tally& tally) {
    platform::StartPowerLossSimulation();
    RecordFile* f = nullptr;
    OpenRecordFile(f, Name("TRIAL"));
    int16_t openError = EngineStatus.ErrorCode;
    if (f != nullptr) CloseRecordFile(f);
    platform::StopPowerLossSimulation();
    DbSnapshot found = TakeSnapshot(Name("TRIAL"));
    bool returned = exit == kAfter;
    bool opened = (exit == kDuring || returned) && openError == 0 && found.faults.empty();
    bool good = opened && (c.variableBase != 0
                               ? VariableRecordWhole(c, before, after, found, returned,
                                                     tally.strayRecords)
                               : found == after || (!returned && found == before));
    if (good) {
      (found == after ? tally.after : tally.before) += 1;
      return;
    }
    if (tally.damaged++ == 0) {
      tally.firstDamage = where + ": exit " + std::to_string(exit) + ", open " +
                          std::to_string(openError) + "\n" +
                          (found.faults.empty() ? "" : "fault: " + found.faults.front() + "\n") +
                          testing::DescribeDifference(after, found);
    }
  }

  // Every change, the power failing before each of its events and after it, under every rule.
  Tally LoseThePowerEverywhere() {
    Tally tally;
    for (const JournaledChange& c : kChanges) {
      uint64_t events = 0;
      DbSnapshot after = Prepare(c, events);
      DbSnapshot before = TakeSnapshot(Name("PREP"));
      EXPECT_GT(events, 3u) << c.name;
      for (uint64_t at = 0; at <= events; ++at) {
        for (int r = 0; r < platform::kPowerLossRules; ++r) {
          uint32_t seed = static_cast<uint32_t>(at * 31 + static_cast<uint64_t>(r));
          int exit = RunTrial(c, at, kRules[r], seed);
          tally.losses[r] += 1;
          std::string where = std::string(c.name) + ", power lost " +
                              (at == 0 ? "after it" : "before event " + std::to_string(at)) +
                              ", " + kRuleNames[r];
          Judge(c, where, exit, before, after, tally);
        }
      }
    }
    return tally;
  }
};

std::string Counted(const Tally& tally) {
  std::string text;
  for (int r = 0; r < platform::kPowerLossRules; ++r) {
    text += std::string(r ? ", " : "") + kRuleNames[r] + " " + std::to_string(tally.losses[r]);
  }
  return text + "; state before " + std::to_string(tally.before) + ", after " +
         std::to_string(tally.after) + ", damaged " + std::to_string(tally.damaged) +
         "; stray records left by variable-record changes " + std::to_string(tally.strayRecords);
}

TEST_P(PowerLossTest, EveryJournaledChangeSurvivesEveryPowerLoss) {
  Tally tally = LoseThePowerEverywhere();
  std::printf("power losses: %s\n", Counted(tally).c_str());
  EXPECT_EQ(tally.damaged, 0) << tally.firstDamage;
  EXPECT_GT(tally.before, 0);
  EXPECT_GT(tally.after, 0);
  int losses = 0;
  for (int count : tally.losses) losses += count;
  EXPECT_GE(losses, 500) << "per network type";
}

// A failure inside a combined change, then the power, while the rollback runs: the entries the
// change had not yet committed protect nothing on the disk, and however much of them the power
// leaves, the reboot finds a journal it replays (or none), never damage.
struct FailThenLosePower {
  platform::FileHandle index = platform::kNoHandle;
  bool armed = false, failed = false;
  uint32_t seed = 0;
};

platform::FaultAnswer FailAReadThenThePower(FailThenLosePower& fault, platform::FileCall call,
                                            platform::FileHandle handle) {
  if (fault.failed && call == platform::FileCall::Commit) {
    platform::PowerFail(PowerLossRule::TornSectors, fault.seed);
    _exit(kDuring);
  }
  if (!fault.armed || call != platform::FileCall::Read || handle != fault.index) return {};
  fault.failed = true;
  return {EIO};
}

TEST_P(PowerLossTest, APowerLossWhileAFailedCombinedChangeRollsBackLeavesAJournalToReplay) {
  RecordFile* f = CreateShared("PREP", kRecordLength, {{4, 0}});
  Lock(*f);
  int32_t n = 0;
  SharedAddRecord(*f, n, Bytes(kRecordLength, 1));
  AddKeys(*f, 400, 2, 0);  // sequential keys: leaves of 31 keys
  Unlock(*f);
  CloseRecordFile(f);
  const DbSnapshot before = TakeSnapshot(Name("PREP"));
  int damaged = 0, lost = 0;
  for (uint32_t seed = 0; seed < 24; ++seed) {
    CopyDatabase(Name("PREP"), Name("TRIAL"));
    pid_t child = fork();
    if (child == 0) {
      RecordFile* file = nullptr;
      OpenRecordFileJournaled(file, Name("TRIAL"));
      if (!EngineStatus.Ok) _exit(kBroken);
      platform::StartPowerLossSimulation();
      FailThenLosePower fault{file->IndexFile.Handle, false, false, seed};
      platform::SetFaultHook(platform::FaultHookOn<FailAReadThenThePower>(fault));
      LockRecordFile(*file);
      BeginCombinedChange(*file);
      // Four leaves logged, in the change's first batch (more than a sector), none committed.
      for (uint32_t k = 0; k < 4 && EngineStatus.Ok; ++k) SharedAddKey(*file, 1, 1, Key4(200 * k + 1));
      if (!EngineStatus.Ok) _exit(kBroken);
      fault.armed = true;  // a leaf not yet read cannot be read
      SharedAddKey(*file, 1, 1, Key4(799));
      _exit(kBroken);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kDuring) << "seed " << seed << ": " << status;
    platform::StartPowerLossSimulation();
    RecordFile* reopened = nullptr;
    OpenRecordFile(reopened, Name("TRIAL"));
    damaged += EngineStatus.ErrorCode == kErrRestoreFailed;
    if (reopened != nullptr) CloseRecordFile(reopened);
    platform::StopPowerLossSimulation();
    lost += !(TakeSnapshot(Name("TRIAL")) == before);
  }
  EXPECT_EQ(damaged, 0) << "reboots that found the journal damaged (10180)";
  EXPECT_EQ(lost, 0) << "reboots that did not find the database as before the change";
}

// The same losses without the commits a network node makes for its journal: the test finds the
// damage they prevent. (Single-user mode commits whatever the switch says: a network type only.)
class PowerLossWithoutCommitsTest : public PowerLossTest {};

TEST_P(PowerLossWithoutCommitsTest, FindsTheDamageTheNetworkCommitsPrevent) {
  JournaledCommitsUnderNetwork = false;
  Tally tally = LoseThePowerEverywhere();
  std::printf("power losses without the commits: %s\n", Counted(tally).c_str());
  EXPECT_GT(tally.damaged, 0);
}

INSTANTIATE_TEST_SUITE_P(FileSharing, PowerLossWithoutCommitsTest,
                         ::testing::Values(NetShareCallerStation));

INSTANTIATE_TEST_SUITE_P(NetworkTypes, PowerLossTest,
                         ::testing::Values(NetNone, NetShareCallerStation),
                         [](const auto& info) {
                           return info.param == NetNone ? "SingleUser" : "FileSharing";
                         });

}  // namespace
}  // namespace tx::engine

namespace tx::engine {
namespace {

// Several stations of one process (each with its own open, switching StationNumber between
// calls) take turns at a locked read-modify-write: the counter in record 1 goes up by one and
// its new value is added as a key. The power fails at a random write or commit under a random
// rule; after each reboot every change whose unlock returned is there, none twice.
class PowerLossSoakTest : public MultiUserTest {};

constexpr int kStations = 4;
constexpr int kPowerCycles = 30;

std::string Key8(int32_t value) {
  std::string key(8, '0');
  for (int i = 7; i >= 0 && value > 0; --i, value /= 10) key[i] = static_cast<char>('0' + value % 10);
  return key;
}

// The child's part: changes until the power fails; after each returned unlock the new counter
// value goes to `report`.
[[noreturn]] void RunStations(const std::string& db, uint32_t seed, int report) {
  std::mt19937 draw(seed);
  std::array<RecordFile*, kStations> stations{};
  for (int s = 0; s < kStations; ++s) {
    StationNumber = static_cast<int16_t>(s + 1);
    OpenRecordFileJournaled(stations[s], db);
    if (!EngineStatus.Ok) _exit(kBroken);
  }
  platform::StartPowerLossSimulation();
  PowerCut powerCut{1 + draw() % 400, 0, kRules[draw() % 4], static_cast<uint32_t>(draw())};
  platform::SetFaultHook(platform::FaultHookOn<FailThePower>(powerCut));
  std::vector<uint8_t> record(32);
  while (true) {
    int s = static_cast<int>(draw() % kStations);
    StationNumber = static_cast<int16_t>(s + 1);
    RecordFile& f = *stations[s];
    LockRecordFile(f);
    if (EngineStatus.Ok) SharedGetRecord(f, 1, record);
    int32_t next = GetI32(record, 0) + 1;
    int32_t found = 0;
    // A change whose key reached the disk before the power failed but whose counter did not is
    // finished by the next one.
    if (EngineStatus.Ok) SharedFindKey(f, 1, found, Key8(next));
    if (EngineStatus.ErrorCode == kErrKeyNotFound) SharedAddKey(f, 1, 1, Key8(next));
    PutI32(record, 0, next);
    if (EngineStatus.Ok) SharedPutRecord(f, 1, record);
    if (EngineStatus.Ok) UnlockRecordFile(f);
    if (!EngineStatus.Ok) _exit(kBroken);
    if (write(report, &next, sizeof next) != sizeof next) _exit(kBroken);
  }
}

TEST_F(PowerLossSoakTest, EveryChangeWhoseUnlockReturnedIsThereOnce) {
  StartNetwork(NetShareCallerStation, 9);
  RecordFile* f = CreateShared("COUNTER", 32, {{8, 0}});
  Lock(*f);
  int32_t n = 0;
  SharedAddRecord(*f, n, Filled(*f, 0));
  Unlock(*f);
  CloseRecordFile(f);
  int32_t counter = 0;
  int changes = 0, unfinished = 0;
  for (int cycle = 0; cycle < kPowerCycles; ++cycle) {
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    pid_t child = fork();
    if (child == 0) {
      close(reports[0]);
      RunStations(Name("COUNTER"), static_cast<uint32_t>(cycle), reports[1]);
    }
    close(reports[1]);
    int32_t returned = counter;
    for (int32_t value = 0; read(reports[0], &value, sizeof value) == sizeof value;) {
      EXPECT_EQ(value, returned + 1) << "cycle " << cycle;
      returned = value;
    }
    close(reports[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kDuring) << "cycle " << cycle;

    f = OpenShared("COUNTER");
    ASSERT_NE(f, nullptr) << "cycle " << cycle;
    std::vector<std::string> faults;
    ASSERT_TRUE(CheckDatabase(*f, faults));
    EXPECT_TRUE(faults.empty()) << "cycle " << cycle << ": " << faults.front();
    std::vector<uint8_t> record(32);
    SharedGetRecord(*f, 1, record);
    int32_t now = GetI32(record, 0);
    // The change under way when the power failed is there or not; every returned one is.
    EXPECT_TRUE(now == returned || now == returned + 1) << "cycle " << cycle << ": " << now
                                                        << " after " << returned << " returned";
    // One key per value: 1..now, and perhaps the next one's, never one twice (a unique index).
    int32_t keys = f->Descriptors[1].KeyCount;
    EXPECT_TRUE(keys == now || keys == now + 1) << "cycle " << cycle;
    for (int32_t value = 1; value <= now; ++value) {
      int32_t ref = 0;
      SharedFindKey(*f, 1, ref, Key8(value));
      ASSERT_TRUE(EngineStatus.Ok) << "cycle " << cycle << ": key " << value << " missing";
    }
    CloseRecordFile(f);
    changes += returned - counter;
    unfinished += now != returned;
    counter = now;
  }
  std::printf("power cycles %d: %d changes returned, %d more reached the disk before their "
              "unlock returned, counter %d\n", kPowerCycles, changes, unfinished, counter);
  EXPECT_GE(counter, changes);
  EXPECT_GT(changes, kPowerCycles);
}

}  // namespace
}  // namespace tx::engine
