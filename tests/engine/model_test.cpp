// The backbone: thousands of seeded random record and key operations on four indexes, each
// compared as it runs with an in-memory ordered model, the whole database compared and checked
// at intervals and after reopening. The same seeded script runs on a plain file set, journaled
// in single-user mode, and journaled under a network type; the journaled runs end with lock
// after lock of combined changes, some failing at a write the file seam fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <cstdlib>
#include <filesystem>

#include "engine/check.h"
#include "engine/error_numbers.h"
#include "engine/multi_user.h"
#include "engine/network.h"
#include "tests/engine/engine_fixture.h"

namespace tx::engine {
namespace {

// The journaled runs commit at every change, tens of thousands of commits; on a memory file
// system they cost nothing, so the databases of this test live there (over the build's own
// temporary directory) when the host has one.
[[maybe_unused]] const bool kOnMemoryFiles =
    std::filesystem::is_directory("/dev/shm") && setenv("TX_TEST_TMPDIR", "/dev/shm", 1) == 0;

enum class Mode { Plain, Journaled, JournaledOnNetwork };

constexpr int kRecordLength = 24;

struct IndexShape {
  uint8_t keyLength;
  bool duplicates;
  std::string alphabet;
  int maxKeyLength;  // keys are drawn 0..maxKeyLength long; longer than 30 are cut by the engine
};

// Key 1: short unique keys from a 16-letter alphabet (collisions are refused); key 2: duplicates
// from a small set; key 3: two-byte keys with heavy duplication; key 4: long unique keys.
const std::vector<IndexShape> kShapes = {
    {4, false, "ABCDEFGHIJKLMNOP", 4},
    {12, true, "xyz", 5},
    {2, true, "\x01\x7f\x80\xff", 2},
    {30, false, "ab", 34},
};

using Entry = std::pair<std::string, int32_t>;

// The model of one index: entries in the engine's order (bytes unsigned, shorter first, then
// record number when duplicates are allowed; std::string compares bytes as unsigned).
struct IndexModel {
  bool duplicates = false;
  std::set<Entry> entries;

  std::set<Entry>::iterator KeyEntry(const std::string& key) {
    auto it = entries.lower_bound({key, INT32_MIN});
    return it != entries.end() && it->first == key ? it : entries.end();
  }
};

struct RecordModel {
  std::vector<uint8_t> bytes;
  std::vector<std::string> keys;  // per index; empty optional entries for refused keys
  std::vector<bool> indexed;
};

class ModelTest : public EngineTest, public ::testing::WithParamInterface<Mode> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (GetParam() != Mode::Plain) {
      ExitEngine();
      NetworkType = GetParam() == Mode::Journaled ? NetNone : NetShareCallerStation;
      StationNumber = NetworkType == NetNone ? 0 : 3;
      InitEngine(NetworkType != NetNone);
      ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
    }
    // Few slots, so pages are evicted and read back all the time.
    ReleasePageBuffer();
    ASSERT_EQ(InitPageBuffer(platform::FreeMemory() - 12 * kPageSlotBytes), 12);
    std::vector<KeyInfo> keys;
    for (const IndexShape& s : kShapes) keys.push_back({s.keyLength, s.duplicates});
    f = Create("MODEL", kRecordLength, keys);
    if (GetParam() != Mode::Plain) Reopen();
    indexes.resize(kShapes.size() + 1);
    for (size_t i = 0; i < kShapes.size(); ++i) indexes[i + 1].duplicates = kShapes[i].duplicates;
    start = BTreeCounters();
  }

  std::string RandomKey(int index) {
    const IndexShape& s = kShapes[index - 1];
    int length = std::uniform_int_distribution<int>(s.maxKeyLength > 4 ? 0 : 1, s.maxKeyLength)(rng);
    std::string key;
    for (int i = 0; i < length; ++i) key += s.alphabet[rng() % s.alphabet.size()];
    return key.substr(0, kMaxKeyLength);
  }

  std::vector<uint8_t> RandomRecord() {
    std::vector<uint8_t> bytes(kRecordLength);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
  }

  int32_t ExpectedNextNumber() const {
    return freeStack.empty() ? highest + 1 : freeStack.back();
  }

  void AddEntry() {
    RecordModel r{RandomRecord(), {}, {}};
    int32_t n = 0;
    int32_t expected = ExpectedNextNumber();
    AddRecord(*f, n, r.bytes);
    ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
    ASSERT_EQ(n, expected);
    if (n > highest) highest = n; else freeStack.pop_back();
    r.keys.resize(indexes.size());
    r.indexed.resize(indexes.size());
    for (size_t i = 1; i < indexes.size(); ++i) {
      std::string key = RandomKey(static_cast<int>(i));
      IndexModel& m = indexes[i];
      bool present = m.duplicates ? m.entries.count({key, n}) > 0 : m.KeyEntry(key) != m.entries.end();
      AddKey(*f, static_cast<int>(i), n, key);
      if (present) {
        ASSERT_EQ(EngineStatus.ErrorCode, kErrKeyPresent) << i << " " << key;
        continue;
      }
      ASSERT_TRUE(EngineStatus.Ok) << i << " " << key << " " << EngineStatus.ErrorCode;
      m.entries.insert({key, n});
      r.keys[i] = key;
      r.indexed[i] = true;
    }
    records[n] = r;
  }

  int32_t RandomRecordNumber() {
    auto it = records.begin();
    std::advance(it, rng() % records.size());
    return it->first;
  }

  void DeleteEntry() {
    if (records.empty()) return;
    int32_t n = RandomRecordNumber();
    RecordModel& r = records[n];
    for (size_t i = 1; i < indexes.size(); ++i) {
      if (!r.indexed[i]) continue;
      DeleteKey(*f, static_cast<int>(i), n, r.keys[i]);
      ASSERT_TRUE(EngineStatus.Ok) << i << " " << r.keys[i] << " " << EngineStatus.ErrorCode;
      indexes[i].entries.erase({r.keys[i], n});
    }
    // An entry that is not there: another record number in an index with duplicates.
    if (r.indexed[2]) {
      DeleteKey(*f, 2, n, r.keys[2]);
      ASSERT_EQ(EngineStatus.ErrorCode, kErrKeyNotPresent);
    }
    DeleteRecord(*f, n);
    ASSERT_TRUE(EngineStatus.Ok);
    freeStack.push_back(n);
    records.erase(n);
  }

  void ChangeRecord() {
    if (records.empty()) return;
    int32_t n = RandomRecordNumber();
    std::vector<uint8_t> read(kRecordLength);
    GetRecord(*f, n, read);
    ASSERT_TRUE(EngineStatus.Ok);
    ASSERT_EQ(read, records[n].bytes) << "record " << n;
    records[n].bytes = RandomRecord();
    PutRecord(*f, n, records[n].bytes);
    ASSERT_TRUE(EngineStatus.Ok);
  }

  // FindKey, then a few NextKey steps, each compared with the model's successor.
  void FindAndWalk() {
    int index = 1 + static_cast<int>(rng() % kShapes.size());
    IndexModel& m = indexes[index];
    std::string key = RandomKey(index);
    if (!m.entries.empty() && rng() % 2 == 0) {
      auto it = m.entries.begin();
      std::advance(it, rng() % m.entries.size());
      key = it->first;
    }
    int32_t n = -5;
    FindKey(*f, index, n, key);
    auto found = m.KeyEntry(key);
    std::set<Entry>::iterator next;
    if (found != m.entries.end()) {
      ASSERT_TRUE(EngineStatus.Ok) << index << " " << key << " " << EngineStatus.ErrorCode;
      ASSERT_EQ(n, found->second);
      next = std::next(found);
    } else {
      ASSERT_EQ(EngineStatus.ErrorCode, kErrKeyNotFound) << index << " " << key;
      next = m.entries.lower_bound({key, INT32_MIN});
      // With duplicates FindKey already stepped onto the next entry to compare its key.
      if (m.duplicates) next = next == m.entries.end() ? m.entries.begin() : std::next(next);
    }
    int steps = static_cast<int>(rng() % 6);
    for (int s = 0; s < steps; ++s) {
      std::string got;
      NextKey(*f, index, n, got);
      if (next == m.entries.end()) {
        ASSERT_EQ(EngineStatus.ErrorCode, kErrNoFurtherKey);
        next = m.entries.begin();
        continue;
      }
      ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
      ASSERT_EQ(got, next->first);
      ASSERT_EQ(n, next->second);
      ++next;
    }
  }

  int Depth(int index) {
    int depth = 0;
    for (int32_t page = f->Descriptors[index].Root; page != 0; ++depth) {
      PageSlot slot;
      EXPECT_TRUE(FetchPage(*f, page, index, slot));
      page = PageIn(slot).LeftChild;
    }
    return depth;
  }

  // Every index scanned in full against its model, then the check on the flushed files.
  void CompareAndCheck() {
    for (size_t i = 1; i < indexes.size(); ++i) {
      int index = static_cast<int>(i);
      ASSERT_EQ(f->Descriptors[index].KeyCount, static_cast<int32_t>(indexes[i].entries.size()));
      RewindCursor(*f, index);
      for (const Entry& e : indexes[i].entries) {
        int32_t n = 0;
        std::string key;
        NextKey(*f, index, n, key);
        ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
        ASSERT_EQ(key, e.first);
        ASSERT_EQ(n, e.second);
      }
      int32_t n = 0;
      std::string key;
      NextKey(*f, index, n, key);
      ASSERT_EQ(EngineStatus.ErrorCode, kErrNoFurtherKey);
      maxDepth = std::max(maxDepth, Depth(index));
    }
    ASSERT_TRUE(FlushFile(*f, false));
    std::vector<std::string> faults;
    ASSERT_TRUE(CheckDatabase(*f, faults));
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(faults.empty());
  }

  void TearDown() override {
    CloseAllRecordFiles();
    EngineTest::TearDown();
    ExitEngine();
  }

  // Journaled: through the multi-user layer's journaled open, the changes under its lock.
  void Reopen() {
    if (IsMultiUserFile(*f)) {
      UnlockRecordFile(*f);
      CloseRecordFile(f);
    } else {
      Close(f);
    }
    if (GetParam() == Mode::Plain) {
      f = Open("MODEL");
    } else {
      OpenRecordFileJournaled(f, Name("MODEL"));
      if (EngineStatus.Ok) LockRecordFile(*f);
    }
    ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  }

  // What the model holds, to put back when a change is undone.
  struct ModelState {
    std::vector<IndexModel> indexes;
    std::map<int32_t, RecordModel> records;
    std::vector<int32_t> freeStack;
    int32_t highest;
  };
  ModelState Snapshot() const { return {indexes, records, freeStack, highest}; }
  void Restore(const ModelState& state) {
    indexes = state.indexes;
    records = state.records;
    freeStack = state.freeStack;
    highest = state.highest;
  }

  // AddEntry inside a change that may fail: false, with the engine's error, when an operation
  // failed; keys the model holds already are left out, so every refusal is a failure.
  bool TryAddEntry() {
    RecordModel r{RandomRecord(), std::vector<std::string>(indexes.size()),
                  std::vector<bool>(indexes.size())};
    int32_t n = 0;
    const int32_t expected = ExpectedNextNumber();
    AddRecord(*f, n, r.bytes);
    if (!EngineStatus.Ok) return false;
    EXPECT_EQ(n, expected);
    if (n > highest) highest = n; else freeStack.pop_back();
    records[n] = r;
    for (size_t i = 1; i < indexes.size(); ++i) {
      std::string key = RandomKey(static_cast<int>(i));
      IndexModel& m = indexes[i];
      if (m.duplicates ? m.entries.count({key, n}) > 0 : m.KeyEntry(key) != m.entries.end()) {
        continue;
      }
      AddKey(*f, static_cast<int>(i), n, key);
      if (!EngineStatus.Ok) return false;
      m.entries.insert({key, n});
      records[n].keys[i] = key;
      records[n].indexed[i] = true;
    }
    return true;
  }

  // DeleteEntry inside a change that may fail, as TryAddEntry.
  bool TryDeleteEntry() {
    const int32_t n = RandomRecordNumber();
    RecordModel& r = records[n];
    for (size_t i = 1; i < indexes.size(); ++i) {
      if (!r.indexed[i]) continue;
      DeleteKey(*f, static_cast<int>(i), n, r.keys[i]);
      if (!EngineStatus.Ok) return false;
      indexes[i].entries.erase({r.keys[i], n});
    }
    DeleteRecord(*f, n);
    if (!EngineStatus.Ok) return false;
    freeStack.push_back(n);
    records.erase(n);
    return true;
  }

  // Journaled runs: lock after lock, each holding one combined change as the programs make them
  // (one to three records with their keys, or one record's removal), a share of them failing at
  // a write the seam fails. A failed change must leave the database as its lock found it, and
  // the lock must refuse every further change until the unlock.
  void RunLockedChanges(int changes, int faultPercent) {
    for (int c = 0; c < changes; ++c) {
      UnlockRecordFile(*f);
      ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
      LockRecordFile(*f);
      ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
      BeginCombinedChange(*f);
      ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
      const ModelState before = Snapshot();
      const bool fault = static_cast<int>(rng() % 100) < faultPercent;
      if (fault) platform::FailNthCall(platform::FileCall::Write, 1 + rng() % 16, EACCES);
      bool ok = true;
      if (records.empty() || rng() % 3 != 0) {
        for (int adds = 1 + static_cast<int>(rng() % 3); ok && adds > 0; --adds) ok = TryAddEntry();
      } else {
        ok = TryDeleteEntry();
      }
      platform::ClearFaults();
      if (HasFailure()) return;
      if (!ok) {
        ASSERT_TRUE(fault) << "change " << c << " failed unasked: " << EngineStatus.ErrorCode;
        ASSERT_EQ(EngineErrorClass(), 3) << EngineStatus.ErrorCode;  // failed and rolled back
        Restore(before);
        int32_t n = 0;
        AddRecord(*f, n, RandomRecord());
        ASSERT_EQ(EngineStatus.ErrorCode, kErrChangeRefused);
        ++failedChanges;
      }
      if (!ok || c % 40 == 0) {
        CompareAndCheck();
        if (HasFatalFailure()) return;
      }
    }
  }

  // One phase: `steps` operations drawn with the given weights (add, delete, change, find).
  void RunPhase(int steps, std::array<int, 4> weights) {
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    for (int s = 0; s < steps; ++s) {
      switch (pick(rng)) {
        case 0: AddEntry(); break;
        case 1: DeleteEntry(); break;
        case 2: ChangeRecord(); break;
        default: FindAndWalk(); break;
      }
      if (HasFatalFailure()) return;
      if (++stepCount % 1000 == 0) {
        CompareAndCheck();
        if (HasFatalFailure()) return;
      }
    }
  }

  RecordFile* f = nullptr;
  std::mt19937 rng{20261222};
  std::vector<IndexModel> indexes;
  std::map<int32_t, RecordModel> records;
  std::vector<int32_t> freeStack;  // last freed on top
  int32_t highest = 0;
  int maxDepth = 0;
  int stepCount = 0;
  int failedChanges = 0;
  TreeCounters start;
};

TEST_P(ModelTest, RandomOperationsAgreeWithTheModel) {
  RunPhase(9000, {70, 8, 6, 16});
  ASSERT_FALSE(HasFatalFailure());
  CompareAndCheck();
  EXPECT_GE(maxDepth, 3) << "three levels reached";
  Reopen();
  CompareAndCheck();
  RunPhase(9000, {10, 60, 6, 24});
  ASSERT_FALSE(HasFatalFailure());
  RunPhase(3000, {35, 35, 10, 20});
  ASSERT_FALSE(HasFatalFailure());
  CompareAndCheck();
  Reopen();
  CompareAndCheck();
  if (GetParam() != Mode::Plain) {
    RunLockedChanges(600, 15);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(failedChanges, 20);
    CompareAndCheck();
    Reopen();
    CompareAndCheck();
  }

  const TreeCounters& now = BTreeCounters();
  EXPECT_GT(now.Shifts - start.Shifts, 0u);
  EXPECT_GT(now.Splits - start.Splits, 0u);
  EXPECT_GT(now.RootGrowths - start.RootGrowths, 0u);
  EXPECT_GT(now.Borrows - start.Borrows, 0u);
  EXPECT_GT(now.Merges - start.Merges, 0u);
  EXPECT_GT(now.RootShrinks - start.RootShrinks, 0u);
  std::cout << "shifts " << now.Shifts - start.Shifts << ", splits " << now.Splits - start.Splits
            << ", root growths " << now.RootGrowths - start.RootGrowths << ", borrows "
            << now.Borrows - start.Borrows << ", merges " << now.Merges - start.Merges
            << ", root shrinks " << now.RootShrinks - start.RootShrinks << ", depth " << maxDepth
            << "\n";
}

std::string ModeName(const ::testing::TestParamInfo<Mode>& info) {
  static const char* const kNames[] = {"Plain", "Journaled", "JournaledOnNetwork"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Modes, ModelTest,
                         ::testing::Values(Mode::Plain, Mode::Journaled, Mode::JournaledOnNetwork),
                         ModeName);

}  // namespace
}  // namespace tx::engine
