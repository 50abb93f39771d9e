#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "engine/btree.h"
#include "engine/check.h"
#include "engine/error_numbers.h"
#include "engine/journal.h"
#include "engine/variable_records.h"
#include "platform/little_endian.h"
#include "tests/engine/db_snapshot.h"
#include "tests/engine/file_bytes.h"
#include "tests/engine/full_tree.h"
#include "tests/engine/multi_user_fixture.h"

namespace tx::engine {
namespace {

namespace fs = std::filesystem;
using testing::DbSnapshot;
using testing::TakeSnapshot;

struct FaultCase {
  const char* name;
  std::function<void(MultiUserTest&, RecordFile&)> prepare;
  std::function<void(RecordFile&)> change;
  int16_t rolledBack;
};

std::vector<uint8_t> Bytes(size_t length, uint8_t fill) { return std::vector<uint8_t>(length, fill); }

class JournalTest : public MultiUserTest, public ::testing::WithParamInterface<uint8_t> {
 protected:
  void SetUp() override {
    MultiUserTest::SetUp();
    StartNetwork(GetParam(), GetParam() == NetNone ? 0 : 3);
  }

  // Opening DB fails with 10180 and leaves its three files as they are.
  void ExpectOpenRefused(const char* name, const std::vector<uint8_t>& data,
                         const std::vector<uint8_t>& index, const std::vector<uint8_t>& dialog) {
    RecordFile* opened = nullptr;
    OpenRecordFile(opened, Name("DB"));
    EXPECT_EQ(EngineStatus.ErrorCode, 10180) << name;
    EXPECT_EQ(opened, nullptr) << name;
    EXPECT_EQ(FileBytes(Name("DB.DAT")), data) << name;
    EXPECT_EQ(FileBytes(Name("DB.IX")), index) << name;
    EXPECT_EQ(FileBytes(Name("DB.DIA")), dialog) << name << ": the journal stays";
  }

  void ExpectClean(RecordFile& f, const std::string& when) {
    std::vector<std::string> faults;
    ASSERT_TRUE(CheckDatabase(f, faults)) << when;
    EXPECT_TRUE(faults.empty()) << when << ": " << (faults.empty() ? "" : faults.front());
  }

  // Two indexes (key length 4, the second with duplicates) and four records of 40 bytes, opened
  // journaled and locked.
  RecordFile* FourRecords(const std::string& base) {
    RecordFile* f = CreateShared(base, 40, {{4, 0}, {4, 1}});
    CloseRecordFile(f);
    f = OpenShared(base, true);
    Lock(*f);
    int32_t n = 0;
    for (uint8_t i = 1; i <= 4; ++i) AddRecord(*f, n, Bytes(40, i));
    return f;
  }

  // Runs `change` with the n-th `kind` call failing; true when the change reached that call.
  static bool FailNth(platform::FileCall kind, uint64_t n, const std::function<void()>& change) {
    const uint64_t callsBefore = platform::FileCallCount(kind);
    platform::FailNthCall(kind, n, EIO);
    change();
    platform::ClearFaults();
    return platform::FileCallCount(kind) - callsBefore >= n;
  }

  // The database of CombinedChange (below): four records, record 2 free, 62 keys filling index
  // 1's root.
  RecordFile* PrepareCombined(const std::string& base) {
    RecordFile* f = FourRecords(base);
    DeleteRecord(*f, 2);
    for (uint32_t k = 0; k < 62; ++k) AddKey(*f, 1, 1, Key4(2 * k));
    Unlock(*f);
    return f;
  }

  // Two full trees A and B (`before`: A as written), both opened journaled and locked, with a
  // combined change begun on A and its first key added (a leaf, the root and a new root: logged
  // and taken pages).
  void BeginChangeBesideAnotherDatabase(RecordFile*& a, RecordFile*& b, DbSnapshot& before) {
    WriteFullTwoLevelDatabase(Name("A"));
    WriteFullTwoLevelDatabase(Name("B"));
    before = TakeSnapshot(Name("A"));
    a = OpenShared("A", true);
    b = OpenShared("B", true);
    Lock(*a);
    Lock(*b);
    BeginCombinedChange(*a);
    AddKey(*a, 1, 7, Key4(1));
    ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  }

  // What a node killed now leaves of `base` is what its files hold: their copy, opened (its
  // journal replayed), checks clean and is `expected`.
  void ExpectKilledLeaves(const std::string& base, const DbSnapshot& expected) {
    for (const char* ext : {".DAT", ".IX", ".DIA"}) {
      fs::copy_file(Name(base) + ext, Name("KILLED") + ext);
    }
    RecordFile* killed = OpenShared("KILLED");
    ASSERT_NE(killed, nullptr) << EngineStatus.ErrorCode;
    ExpectClean(*killed, "after the kill");
    CloseRecordFile(killed);
    const DbSnapshot found = TakeSnapshot(Name("KILLED"));
    EXPECT_TRUE(found == expected) << "killed\n" << testing::DescribeDifference(expected, found);
  }

  // Images of a change taken at every index write (defined below).
  int TakeImages();

  // Makes every `kind` call fail in turn during the change; each time the change must be rolled
  // back to exactly the state before it. Returns how many points were tried.
  int FailEveryPoint(RecordFile& f, const std::string& base, const FaultCase& c,
                     platform::FileCall kind) {
    int points = 0;
    {
      for (uint64_t n = 1;; ++n) {
        Lock(f);
        DbSnapshot before = TakeSnapshot(Name(base));
        bool reached = FailNth(kind, n, [&] { c.change(f); });
        std::string where = std::string(c.name) + (kind == platform::FileCall::Write ? " write " : " commit ") + std::to_string(n);
        if (!reached) {
          EXPECT_TRUE(EngineStatus.Ok) << where << ": " << EngineStatus.ErrorCode;
          Unlock(f);
          break;
        }
        ++points;
        EXPECT_EQ(EngineStatus.ErrorCode, c.rolledBack) << where;
        DbSnapshot after = TakeSnapshot(Name(base));
        EXPECT_TRUE(after == before) << where << "\n" << testing::DescribeDifference(before, after);
        ExpectClean(f, where);
        EXPECT_EQ(FileBytes(Name(base + ".DIA")).size(), 1u) << where << ": journal cut";
        Unlock(f);
        if (::testing::Test::HasFailure()) return points;
      }
    }
    return points;
  }
};

TEST_P(JournalTest, EveryFailedWriteOrCommitRollsTheChangeBack) {
  const FaultCase cases[] = {
      {"AddRecord appended", nullptr,
       [](RecordFile& f) {
         int32_t n = 0;
         AddRecord(f, n, Bytes(40, 0xA1));
       },
       10001},
      {"AddRecord reusing", [](MultiUserTest&, RecordFile& f) { DeleteRecord(f, 2); },
       [](RecordFile& f) {
         int32_t n = 0;
         AddRecord(f, n, Bytes(40, 0xA2));
       },
       10001},
      {"DeleteRecord", nullptr, [](RecordFile& f) { DeleteRecord(f, 3); }, 10002},
      {"DeleteRecord past the highest number",
       [](MultiUserTest&, RecordFile& f) { PutRecord(f, 6, Bytes(40, 6)); },
       [](RecordFile& f) { DeleteRecord(f, 6); }, 10002},
      {"AddKey splitting the root", [](MultiUserTest&, RecordFile& f) {
         for (uint32_t k = 0; k < 62; ++k) AddKey(f, 1, 1, Key4(2 * k));
       },
       [](RecordFile& f) { AddKey(f, 1, 1, Key4(61)); }, 10003},
      {"DeleteKey merging and shrinking the root", [](MultiUserTest&, RecordFile& f) {
         for (uint32_t k = 0; k < 63; ++k) AddKey(f, 2, 1 + k % 4, Key4(k));
       },
       [](RecordFile& f) { DeleteKey(f, 2, 3, Key4(10)); }, 10004},
  };
  int points = 0;
  for (const FaultCase& c : cases) {
    for (platform::FileCall kind : {platform::FileCall::Write, platform::FileCall::Commit}) {
      std::string base = "DB" + std::to_string(&c - cases) + "_" + std::to_string(int(kind));
      RecordFile* f = FourRecords(base);
      if (c.prepare) c.prepare(*this, *f);
      ASSERT_TRUE(EngineStatus.Ok) << c.name << " " << EngineStatus.ErrorCode;
      Unlock(*f);
      points += FailEveryPoint(*f, base, c, kind);
      CloseRecordFile(f);
    }
  }
  EXPECT_GT(points, 20);
}

// A record, its keys in both indexes (one splitting the root) and a key deleted, as one
// combined change ended by the unlock; the next step runs only when the one before succeeded.
void CombinedChange(RecordFile& f) {
  BeginCombinedChange(f);
  int32_t n = 0;
  AddRecord(f, n, Bytes(40, 0xC1));
  if (EngineStatus.Ok) AddKey(f, 1, n, Key4(61));
  if (EngineStatus.Ok) AddKey(f, 2, n, Key4(7));
  if (EngineStatus.Ok) DeleteKey(f, 1, 1, Key4(0));
  if (EngineStatus.Ok) UnlockRecordFile(f);
}

// A failure before the change is committed undoes all of it; one after (the unlock's end mark)
// leaves it whole.
TEST_P(JournalTest, EveryFailedWriteOrCommitRollsTheWholeCombinedChangeBack) {
  RecordFile* done = PrepareCombined("DONE");
  Lock(*done);
  CombinedChange(*done);
  ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  CloseRecordFile(done);
  const DbSnapshot whole = TakeSnapshot(Name("DONE"));
  int rolledBack = 0;
  for (platform::FileCall kind : {platform::FileCall::Write, platform::FileCall::Commit}) {
    std::string base = "COMBINED" + std::to_string(int(kind));
    RecordFile* f = PrepareCombined(base);
    for (uint64_t n = 1;; ++n) {
      Lock(*f);
      DbSnapshot before = TakeSnapshot(Name(base));
      const bool reached = FailNth(kind, n, [&] { CombinedChange(*f); });
      std::string where = std::string(kind == platform::FileCall::Write ? "write " : "commit ") +
                          std::to_string(n);
      if (!reached) {
        ASSERT_TRUE(EngineStatus.Ok) << where << ": " << EngineStatus.ErrorCode;
        break;
      }
      EXPECT_FALSE(EngineStatus.Ok) << where;
      DbSnapshot after = TakeSnapshot(Name(base));
      rolledBack += after == before;
      EXPECT_TRUE(after == before || after == whole)
          << where << "\n" << testing::DescribeDifference(before, after);
      ExpectClean(*f, where);
      const std::vector<uint8_t> dialog = FileBytes(Name(base + ".DIA"));
      const bool endMark = dialog.size() >= 3 && dialog[1] == 0xD0 && dialog[2] == 0x07;
      EXPECT_TRUE(dialog.size() == 1 || (after == whole && endMark)) << where << ": no journal";
      if (StateOfChange(*f) == ChangeState::Failed) {
        // An operation failed: until the unlock, every further change is refused.
        int32_t refused = 0;
        AddRecord(*f, refused, Bytes(40, 0xC2));
        EXPECT_EQ(EngineStatus.ErrorCode, kErrChangeRefused) << where;
        AddKey(*f, 1, 1, Key4(63));
        EXPECT_EQ(EngineStatus.ErrorCode, kErrChangeRefused) << where;
        EXPECT_TRUE(TakeSnapshot(Name(base)) == before) << where << ": refused, yet written";
      }
      Unlock(*f);
      EXPECT_NE(StateOfChange(*f), ChangeState::Failed) << where;
      if (HasFailure()) return;
      if (after == whole) break;
    }
    CloseRecordFile(f);
  }
  EXPECT_GE(rolledBack, 15) << "writes and commits that fail before the change is committed";
}

// A combined change keeps its pages in the buffer until the unlock. Its logged pages keep their
// flag while another database's operation ends, so when other pages take their slots they are
// written only after their own journal: a node killed then leaves a database its journal undoes.
TEST_P(JournalTest, ACombinedChangesPagesWaitForItsJournalWhileAnotherDatabaseChanges) {
  RecordFile *a = nullptr, *b = nullptr;
  DbSnapshot before;
  ASSERT_NO_FATAL_FAILURE(BeginChangeBesideAnotherDatabase(a, b, before));
  AddKey(*b, 1, 7, Key4(3));  // an operation of its own, ended and written through
  ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  for (uint32_t k = 0; k < 63; ++k) {
    int32_t n = 0;
    FindKey(*b, 1, n, Key4(2 * 62 * k));  // B's leaves take every slot
  }
  EXPECT_GT(FileBytes(Name("A.DIA")).size(), 1u) << "the journal is on the disk";
  ExpectKilledLeaves("A", before);
  Unlock(*a);
  Unlock(*b);
}

// Another database's operation that has to commit a combined change's journal to take a slot
// from it, and cannot, fails; the combined change stays one that its journal undoes, whatever
// its operations after that do: a node killed then, or a close before the unlock, leaves none
// of it.
TEST_P(JournalTest, ACombinedChangeStaysUndoneWhenAnotherDatabaseCouldNotCommitItsJournal) {
  RecordFile *a = nullptr, *b = nullptr;
  DbSnapshot before;
  ASSERT_NO_FATAL_FAILURE(BeginChangeBesideAnotherDatabase(a, b, before));
  auto takeEverySlot = [b](uint32_t offset) {
    bool failed = false;
    for (uint32_t k = 0; k < 63; ++k) {
      int32_t n = 0;
      FindKey(*b, 1, n, Key4(2 * 62 * k + offset));
      failed = failed || !EngineStatus.Ok;
    }
    return failed;
  };
  platform::FailCallOnFile(platform::FileCall::Write, "A.DIA", EIO);
  EXPECT_TRUE(takeEverySlot(0)) << "B needed a slot of A before A's journal was committed";
  platform::ClearFaults();
  for (uint32_t k = 1; k < 10 && EngineStatus.Ok; ++k) AddKey(*a, 1, 7, Key4(2 * 62 * k + 1));
  takeEverySlot(2);
  ExpectKilledLeaves("A", before);
  CloseRecordFile(a);
  const DbSnapshot found = TakeSnapshot(Name("A"));
  EXPECT_TRUE(found == before) << "closed\n" << testing::DescribeDifference(before, found);
  Unlock(*b);
}

TEST_P(JournalTest, ACloseBeforeTheUnlockUndoesTheCombinedChange) {
  RecordFile* f = PrepareCombined("CLOSED");
  DbSnapshot before = TakeSnapshot(Name("CLOSED"));
  Lock(*f);
  BeginCombinedChange(*f);
  int32_t n = 0;
  AddRecord(*f, n, Bytes(40, 0xC1));
  AddKey(*f, 1, n, Key4(61));
  ASSERT_TRUE(EngineStatus.Ok);
  CloseRecordFile(f);
  EXPECT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  DbSnapshot after = TakeSnapshot(Name("CLOSED"));
  EXPECT_TRUE(after == before) << testing::DescribeDifference(before, after);
  f = OpenShared("CLOSED");
  ASSERT_NE(f, nullptr);
  ExpectClean(*f, "reopened");
  CloseRecordFile(f);
}

// A record the change freed is not taken again by it: record contents are not journaled, so
// undoing the change could give back only the head of a record taken again.
TEST_P(JournalTest, ARecordFreedInACombinedChangeIsNotTakenAgainByIt) {
  RecordFile* f = FourRecords("FREED");
  for (uint8_t i = 1; i <= 4; ++i) AddKey(*f, 1, i, Key4(i));
  Unlock(*f);
  const DbSnapshot before = TakeSnapshot(Name("FREED"));
  Lock(*f);
  BeginCombinedChange(*f);
  DeleteKey(*f, 1, 3, Key4(3));
  DeleteRecord(*f, 3);
  int32_t n = 0;
  AddRecord(*f, n, Bytes(40, 0xEE));
  ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  EXPECT_EQ(n, 5);
  ExpectKilledLeaves("FREED", before);
  CloseRecordFile(f);
  const DbSnapshot closed = TakeSnapshot(Name("FREED"));
  EXPECT_TRUE(closed == before) << "closed\n" << testing::DescribeDifference(before, closed);
}

// A combined change that outgrows what one journal holds fails whole, and every change after it
// under that lock is refused, until the unlock; the next lock changes again.
TEST_P(JournalTest, AChangeOverTheJournalsBoundIsUndoneAndTheRestOfItsLockRefused) {
  RecordFile* f = CreateShared("BIG", 40, {{4, 0}});
  Lock(*f);
  int32_t n = 0;
  SharedAddRecord(*f, n, Bytes(40, 1));
  for (uint32_t k = 0; k < 80000; ++k) AddKey(*f, 1, 1, Key4(2 * k));
  Unlock(*f);
  CloseRecordFile(f);
  const DbSnapshot before = TakeSnapshot(Name("BIG"));
  f = OpenShared("BIG", true);
  Lock(*f);
  BeginCombinedChange(*f);
  // One key into each leaf in turn: about a page logged per key.
  uint32_t answered = 0;
  while (answered < 1290) {
    AddKey(*f, 1, 1, Key4(124 * answered + 1));
    if (!EngineStatus.Ok) break;
    answered += 1;
  }
  EXPECT_EQ(EngineStatus.ErrorCode, kErrAddKeyRolledBack) << "after " << answered << " keys";
  EXPECT_GT(answered, 300u);
  AddKey(*f, 1, 1, Key4(3));
  EXPECT_EQ(EngineStatus.ErrorCode, kErrChangeRefused);
  SharedPutRecord(*f, 1, Bytes(40, 2));
  EXPECT_EQ(EngineStatus.ErrorCode, kErrChangeRefused);
  SharedAddRecord(*f, n, Bytes(40, 3));
  EXPECT_EQ(EngineStatus.ErrorCode, kErrChangeRefused);
  SharedDeleteKey(*f, 1, 1, Key4(0));
  EXPECT_EQ(EngineStatus.ErrorCode, kErrChangeRefused);
  Unlock(*f);
  const DbSnapshot undone = TakeSnapshot(Name("BIG"));
  EXPECT_TRUE(undone == before) << testing::DescribeDifference(before, undone);
  Lock(*f);
  AddKey(*f, 1, 1, Key4(3));
  EXPECT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  Unlock(*f);
  ExpectClean(*f, "after the next lock");
  CloseRecordFile(f);
}

// The n-th commit of one file fails (counted from the hook's installation).
struct NthCommitOf {
  platform::FileHandle file = platform::kNoHandle;
  int countdown = 0;
};
platform::FaultAnswer FailNthCommitOf(NthCommitOf& fault, platform::FileCall call,
                                      platform::FileHandle handle) {
  if (call != platform::FileCall::Commit || handle != fault.file) return {};
  return --fault.countdown == 0 ? platform::FaultAnswer{EIO, false} : platform::FaultAnswer{};
}

// An unlock that fails at any commit of the dialog file keeps the write lock; a combined change
// begun under it is still undone whole by a close before the unlock.
TEST_P(JournalTest, ACombinedChangeUnderALockKeptByAFailedUnlockIsStillUndone) {
  int failedUnlocks = 0;
  for (int failing = 1;; ++failing) {
    const std::string base = "KEPT" + std::to_string(failing);
    RecordFile* f = PrepareCombined(base);
    Lock(*f);
    BeginCombinedChange(*f);
    int32_t n = 0;
    AddRecord(*f, n, Bytes(40, 0xC0));
    NthCommitOf fault{f->DialogFile.Handle, failing};
    platform::SetFaultHook(platform::FaultHookOn<FailNthCommitOf>(fault));
    UnlockRecordFile(*f);
    platform::ClearFaults();
    if (EngineStatus.Ok) {
      CloseRecordFile(f);
      break;
    }
    failedUnlocks += 1;
    SCOPED_TRACE("the unlock's dialog commit " + std::to_string(failing) + " failed");
    DbSnapshot before = TakeSnapshot(Name(base));
    LockRecordFile(*f);
    BeginCombinedChange(*f);
    AddRecord(*f, n, Bytes(40, 0xC1));
    AddKey(*f, 1, n, Key4(61));
    ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
    CloseRecordFile(f);
    DbSnapshot after = TakeSnapshot(Name(base));
    EXPECT_TRUE(after == before) << testing::DescribeDifference(before, after);
  }
  EXPECT_GE(failedUnlocks, 1);
}

// A variable record rewritten with a new chain, then the combined change undone: the base
// record (rewritten in place, not journaled) must not point into records the undo gave back,
// which the next additions would take over.
TEST_P(JournalTest, ARewrittenVariableRecordStaysWholeWhenItsCombinedChangeIsUndone) {
  ASSERT_TRUE(AllocVarRecBuffer(512));
  RecordFile* f = CreateShared("VAR", 40, {{4, 0}});
  CloseRecordFile(f);
  f = OpenShared("VAR", true);
  const std::vector<uint8_t> old = Bytes(150, 0xB2), rewritten = Bytes(90, 0xB3);
  int32_t n = 0;
  Lock(*f);
  AddVariableRecord(*f, n, old);
  Unlock(*f);
  Lock(*f);
  BeginCombinedChange(*f);
  PutVariableRecord(*f, n, rewritten);
  ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  CloseRecordFile(f);  // before the unlock: the change is undone
  f = OpenShared("VAR", true);
  Lock(*f);
  for (int k = 0; k < 3; ++k) {
    int32_t other = 0;
    AddVariableRecord(*f, other, Bytes(150, static_cast<uint8_t>(0xE0 + k)));
  }
  Unlock(*f);
  std::vector<uint8_t> data(512);
  uint16_t length = 0;
  GetVariableRecord(*f, n, data, length);
  ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  data.resize(length);
  EXPECT_TRUE(data == old || data == rewritten) << "length " << length << ", first byte "
                                                << (data.empty() ? 0 : int(data[0]));
  CloseRecordFile(f);
  FreeVarRecBuffer();
}

// A rewritten variable record commits its combined change up to its new chain. When that
// commit (or any other of the journal's) fails, the change is undone, and every further change under the lock is refused until
// the unlock: otherwise each would commit on its own, and the lock would keep a change in part.
TEST_P(JournalTest, AFailedCommitInsideACombinedChangeRefusesTheRestOfItsLock) {
  ASSERT_TRUE(AllocVarRecBuffer(512));
  RecordFile* f = CreateShared("SOFAR", 40, {{4, 0}});
  CloseRecordFile(f);
  f = OpenShared("SOFAR", true);
  int32_t n = 0;
  Lock(*f);
  AddVariableRecord(*f, n, Bytes(150, 0xB2));
  Unlock(*f);
  int failed = 0;
  for (uint64_t commit = 1;; ++commit) {
    const std::string where = "commit " + std::to_string(commit) + " failed";
    Lock(*f);
    BeginCombinedChange(*f);
    AddKey(*f, 1, n, Key4(1));
    ASSERT_TRUE(EngineStatus.Ok) << where << ": " << EngineStatus.ErrorCode;
    NthCommitOf fault{f->DialogFile.Handle, static_cast<int>(commit)};
    platform::SetFaultHook(platform::FaultHookOn<FailNthCommitOf>(fault));
    PutVariableRecord(*f, n, Bytes(150, 0xB3));
    platform::ClearFaults();
    if (fault.countdown > 0 || EngineStatus.Ok) {
      Unlock(*f);
      break;
    }
    failed += 1;
    AddKey(*f, 1, n, Key4(2));
    EXPECT_EQ(EngineStatus.ErrorCode, kErrChangeRefused) << where;
    Unlock(*f);
    int32_t found = 0;
    FindKey(*f, 1, found, Key4(2));
    EXPECT_EQ(EngineStatus.ErrorCode, kErrKeyNotFound) << where << ": refused, yet kept";
    ExpectClean(*f, where);
    // The next lock changes again; this one's key goes, for the next round.
    Lock(*f);
    DeleteKey(*f, 1, n, Key4(1));
    DeleteKey(*f, 1, n, Key4(2));
    Unlock(*f);
    if (HasFailure()) break;
  }
  EXPECT_GE(failed, 1);
  CloseRecordFile(f);
  FreeVarRecBuffer();
}

TEST_P(JournalTest, ASplitOnEveryLevelGivesEveryFreePageBack) {
  for (platform::FileCall kind : {platform::FileCall::Write, platform::FileCall::Commit}) {
    std::string base = "FULL" + std::to_string(int(kind));
    WriteFullTwoLevelDatabase(Name(base));
    RecordFile* f = OpenShared(base, true);
    ASSERT_NE(f, nullptr);
    ExpectClean(*f, "as built");
    const FaultCase split{"AddKey taking three free pages", nullptr,
                          [](RecordFile& file) { AddKey(file, 1, 7, Key4(2 * 2000 + 1)); },
                          10003};
    int points = FailEveryPoint(*f, base, split, kind);
    EXPECT_GE(points, kind == platform::FileCall::Write ? 8 : 0);
    const IndexDescriptor& d = f->Descriptors[1];
    EXPECT_EQ(d.FreeCount, 2) << "the split took three free pages";
    EXPECT_EQ(d.Root, 67);
    EXPECT_EQ(d.HighestNumber, 69);
    ExpectClean(*f, "after the split");
    CloseRecordFile(f);
  }
}

// The restore as a reader of the format that applies every entry in order, header images
// included (the last header entry of a section wins), on the raw files of a one-index database.
void ReplayInOrder(const std::string& base) {
  std::vector<uint8_t> dialog = FileBytes(base + ".DIA");
  std::vector<uint8_t> data = FileBytes(base + ".DAT");
  std::vector<uint8_t> index = FileBytes(base + ".IX");
  const int32_t rowLength = ReadLE32(index, 12);
  const int keyLength = (rowLength - 6) / 62 - 9;
  const int32_t recordLength = ReadLE32(data, 12);
  int32_t firstFree[2] = {ReadLE32(data, 0), ReadLE32(index, 0)};
  for (size_t at = 1; at + 2 <= dialog.size();) {
    int type = static_cast<int16_t>(dialog[at] | dialog[at + 1] << 8);
    if (type >= 1 && type <= 62) {
      size_t items = static_cast<size_t>(type) * (keyLength + 9);
      int32_t page = ReadLE32(dialog, at + 6 + items);
      std::vector<uint8_t> packed = {dialog[at], dialog[at + 1]};
      std::vector<uint8_t> left = LE32(ReadLE32(dialog, at + 10 + items));
      packed.insert(packed.end(), left.begin(), left.end());
      packed.insert(packed.end(), dialog.begin() + at + 6, dialog.begin() + at + 6 + items);
      std::copy(packed.begin(), packed.end(), index.begin() + page * rowLength);
      at += 6 + items + 8;
    } else if (type == 1000) {
      int section = dialog[at + 2];
      std::vector<uint8_t> image(dialog.begin() + at + 4, dialog.begin() + at + 30);
      int32_t link = ReadLE32(dialog, at + 30);
      std::vector<uint8_t>& file = section == 0 ? data : index;
      int64_t stride = section == 0 ? recordLength : rowLength;
      if (link != -2) {
        firstFree[section] = link;
        std::vector<uint8_t> bytes = LE32(firstFree[section]);
        std::copy(bytes.begin(), bytes.end(), file.begin() + ReadLE32(image, 0) * stride);
      }
      firstFree[section] = ReadLE32(image, 0);
      std::copy(image.begin(), image.begin() + (section == 0 ? 21 : 26), file.begin());
      at += 34;
    } else {
      break;
    }
  }
  std::ofstream(base + ".DAT", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  std::ofstream(base + ".IX", std::ios::binary)
      .write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size()));
}

// Copies the database away before every write to its index file (and to `data`, when set):
// what a crash at each of those moments leaves behind.
struct Images {
  std::string from, to;
  platform::FileHandle index = platform::kNoHandle;
  int taken = 0;
  platform::FileHandle data = platform::kNoHandle;
};
platform::FaultAnswer ImageBeforeIndexWrite(Images& images, platform::FileCall call,
                                            platform::FileHandle handle) {
  if (call == platform::FileCall::Write &&
      (handle == images.index || (handle == images.data && handle != platform::kNoHandle))) {
    std::string to = images.to + std::to_string(images.taken++);
    for (const char* ext : {".DAT", ".IX", ".DIA"}) {
      fs::copy_file(images.from + ext, to + ext, fs::copy_options::overwrite_existing);
    }
  }
  return {};
}

// CUT0, CUT1, ...: the full two-level database FULL as it stood before each index write of a
// journaled AddKey that takes three free pages. Returns how many images were taken.
int JournalTest::TakeImages() {
  RecordFile* f = OpenShared("FULL", true);
  LockRecordFile(*f);
  Images images{Name("FULL"), Name("CUT"), f->IndexFile.Handle};
  platform::SetFaultHook(platform::FaultHookOn<ImageBeforeIndexWrite>(images));
  AddKey(*f, 1, 7, Key4(2 * 2000 + 1));
  platform::ClearFaults();
  EXPECT_TRUE(EngineStatus.Ok);
  UnlockRecordFile(*f);
  CloseRecordFile(f);
  return images.taken;
}

TEST_P(JournalTest, EveryReaderOfTheJournalGivesTheThreeFreePagesBack) {
  WriteFullTwoLevelDatabase(Name("FULL"));
  DbSnapshot before = TakeSnapshot(Name("FULL"));
  const int images = TakeImages();
  ASSERT_GE(images, 6) << "three new pages, two changed ones, the header";
  for (int i = 0; i < images; ++i) {
    std::string image = Name("CUT" + std::to_string(i));
    fs::copy_file(image + ".DAT", image + "R.DAT");
    fs::copy_file(image + ".IX", image + "R.IX");
    fs::copy_file(image + ".DIA", image + "R.DIA");
    ReplayInOrder(image + "R");
    DbSnapshot inOrder = TakeSnapshot(image + "R");
    EXPECT_TRUE(inOrder == before) << "in order, cut " << i << "\n"
                                   << testing::DescribeDifference(before, inOrder);
    RecordFile* replayed = OpenShared("CUT" + std::to_string(i));
    ASSERT_NE(replayed, nullptr);
    CloseRecordFile(replayed);
    DbSnapshot opened = TakeSnapshot(image);
    EXPECT_TRUE(opened == before) << "at open, cut " << i << "\n"
                                  << testing::DescribeDifference(before, opened);
    EXPECT_TRUE(opened.faults.empty());
  }
}

// A combined change on FULL: record 5 deleted (its head logged) and taken again with the same
// contents, a key taking the three free pages, a key deleted. Before every write to the index or
// the data file the database is copied away; each copy, replayed in order as another node would
// or opened here, is the database before the change.
TEST_P(JournalTest, EveryReaderOfACombinedJournalGivesTheDatabaseBeforeIt) {
  WriteFullTwoLevelDatabase(Name("FULL"));
  DbSnapshot before = TakeSnapshot(Name("FULL"));
  RecordFile* f = OpenShared("FULL", true);
  Lock(*f);
  Images images{Name("FULL"), Name("CUT"), f->IndexFile.Handle, 0, f->DataFile.Handle};
  platform::SetFaultHook(platform::FaultHookOn<ImageBeforeIndexWrite>(images));
  BeginCombinedChange(*f);
  DeleteRecord(*f, 5);
  if (EngineStatus.Ok) AddKey(*f, 1, 7, Key4(2 * 2000 + 1));
  int32_t n = 0;
  std::vector<uint8_t> fifth(24, 0);
  Put32(fifth, 0, 4);
  if (EngineStatus.Ok) AddRecord(*f, n, fifth);
  if (EngineStatus.Ok) DeleteKey(*f, 1, 1, Key4(0));
  ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  EXPECT_GT(n, 5) << "a record the change freed is not taken again by it";
  // The pages and headers go to the files at the unlock, before it cuts the journal.
  Unlock(*f);
  platform::ClearFaults();
  CloseRecordFile(f);
  ASSERT_GE(images.taken, 8);
  for (int i = 0; i < images.taken; ++i) {
    std::string image = Name("CUT" + std::to_string(i));
    for (const char* ext : {".DAT", ".IX", ".DIA"}) fs::copy_file(image + ext, image + "R" + ext);
    ReplayInOrder(image + "R");
    DbSnapshot inOrder = TakeSnapshot(image + "R");
    EXPECT_TRUE(inOrder == before) << "in order, cut " << i << "\n"
                                   << testing::DescribeDifference(before, inOrder);
    RecordFile* replayed = OpenShared("CUT" + std::to_string(i));
    ASSERT_NE(replayed, nullptr) << i;
    CloseRecordFile(replayed);
    DbSnapshot opened = TakeSnapshot(image);
    EXPECT_TRUE(opened == before) << "at open, cut " << i << "\n"
                                  << testing::DescribeDifference(before, opened);
  }
}

// Every call of the file seam, in order.
using CallsSeen = std::vector<std::pair<platform::FileCall, platform::FileHandle>>;
platform::FaultAnswer RecordCall(CallsSeen& callsSeen, platform::FileCall call,
                                 platform::FileHandle handle) {
  callsSeen.emplace_back(call, handle);
  return {};
}

bool CommittedBefore(const CallsSeen& callsSeen, platform::FileHandle file, size_t end) {
  for (size_t i = 0; i < end; ++i) {
    if (callsSeen[i] == std::pair{platform::FileCall::Commit, file}) return true;
  }
  return false;
}

// A second batch of one operation (the page buffer committed the first to write a logged page)
// that crosses a sector's end: the process ends just before the batch's type word is written
// over its end mark. What it leaves is a journal that ends there, replayed by the next open,
// never a damaged one.
TEST_P(JournalTest, AJournalInterruptedInABatchAcrossASectorEndIsReplayed) {
  RecordFile* f = CreateShared("DB", 40, {{7, 0}});
  CloseRecordFile(f);
  f = OpenShared("DB", true);
  Lock(*f);
  for (uint32_t k = 0; k < 63; ++k) {
    int32_t n = 0;
    AddRecord(*f, n, Bytes(40, 1));
    AddKey(*f, 1, n, Key4(k));
  }
  Unlock(*f);
  ASSERT_EQ(f->Descriptors[1].HighestNumber, 3) << "a root over two leaves of 31 and 31 items";
  const std::vector<uint8_t> index = FileBytes(Name("DB.IX"));

  Lock(*f);
  ASSERT_TRUE(BeginJournaledChange(*f, 1));
  PageSlot root;
  ASSERT_TRUE(FetchPage(*f, f->Descriptors[1].Root, 1, root));
  const int32_t leaf = PageIn(root).LeftChild;
  ASSERT_TRUE(LogPageOnce(root));
  ASSERT_TRUE(CommitJournal(*f));  // the header entry and the root: bytes 1..64
  PageSlot left;
  ASSERT_TRUE(FetchPage(*f, leaf, 1, left));
  ASSERT_TRUE(LogPageOnce(left));  // a 510-byte entry from byte 65 on
  platform::FailNthCall(platform::FileCall::Write, 2, EIO);  // its type word, over the end mark
  EXPECT_FALSE(CommitJournal(*f));
  platform::ClearFaults();
  for (const char* ext : {".DAT", ".IX", ".DIA"}) {
    fs::copy_file(Name("DB") + ext, Name("CRASH") + ext, fs::copy_options::overwrite_existing);
  }
  FinishJournaledChange(*f, true, 10003);
  Unlock(*f);
  CloseRecordFile(f);

  RecordFile* crashed = nullptr;
  OpenRecordFile(crashed, Name("CRASH"));
  ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  ExpectClean(*crashed, "after the replay");
  CloseRecordFile(crashed);
  std::vector<uint8_t> replayed = FileBytes(Name("CRASH.IX"));
  EXPECT_EQ(replayed, index);
}

// A journal interrupted at any write of its change ends at the end of the dialog file. The open
// that replays it commits the restored data and index files before it cuts the journal: a cut
// that reached the disk first would leave nothing to undo a half-restored change after a crash.
TEST_P(JournalTest, AReplayCommitsWhatItRestoredBeforeItCutsTheJournal) {
  WriteFullTwoLevelDatabase(Name("FULL"));
  const int images = TakeImages();
  ASSERT_GE(images, 6);
  for (int i = 0; i < images; ++i) {
    ASSERT_GT(FileBytes(Name("CUT" + std::to_string(i) + ".DIA")).size(), 3u) << i;
    CallsSeen callsSeen;
    platform::SetFaultHook(platform::FaultHookOn<RecordCall>(callsSeen));
    RecordFile* replayed = OpenShared("CUT" + std::to_string(i));
    platform::ClearFaults();
    ASSERT_NE(replayed, nullptr);
    size_t cut = 0;
    while (cut < callsSeen.size() &&
           callsSeen[cut] != std::pair{platform::FileCall::Write, replayed->DialogFile.Handle}) {
      ++cut;
    }
    ASSERT_LT(cut, callsSeen.size()) << i;
    EXPECT_TRUE(CommittedBefore(callsSeen, replayed->DataFile.Handle, cut)) << "cut " << i;
    EXPECT_TRUE(CommittedBefore(callsSeen, replayed->IndexFile.Handle, cut)) << "cut " << i;
    CloseRecordFile(replayed);
  }
}

// A write of a change to the index file fails, and so does the restore's first: the change is
// partly on disk and its journal is all that can undo it.
struct IndexFault {
  platform::FileHandle index = platform::kNoHandle;
  int failingWrite = 0;
  int writes = 0;
};
platform::FaultAnswer FailChangeAndRestore(IndexFault& fault, platform::FileCall call,
                                           platform::FileHandle handle) {
  if (call != platform::FileCall::Write || handle != fault.index) return {};
  ++fault.writes;
  return {fault.writes == fault.failingWrite || fault.writes == fault.failingWrite + 1 ? EIO : 0,
          false};
}

TEST_P(JournalTest, AJournalLeftByAFailedRestoreOutlivesTheUnlock) {
  // A root split grows the index file by two rows, then writes three pages and the header; the
  // restore's first write follows the failing one.
  for (int failingWrite = 1; failingWrite <= 6; ++failingWrite) {
    std::string base = "DB" + std::to_string(failingWrite);
    RecordFile* f = CreateShared(base, 40, {{4, 0}});
    CloseRecordFile(f);
    f = OpenShared(base, true);
    Lock(*f);
    int32_t n = 0;
    AddRecord(*f, n, Bytes(40, 1));
    for (uint32_t k = 0; k < 62; ++k) AddKey(*f, 1, n, Key4(2 * k));
    Unlock(*f);
    DbSnapshot before = TakeSnapshot(Name(base));

    Lock(*f);
    IndexFault fault{f->IndexFile.Handle, failingWrite};
    platform::SetFaultHook(platform::FaultHookOn<FailChangeAndRestore>(fault));
    AddKey(*f, 1, n, Key4(61));
    EXPECT_EQ(EngineStatus.ErrorCode, 10180) << failingWrite;
    EXPECT_GT(FileBytes(Name(base + ".DIA")).size(), 1u) << failingWrite << ": the journal stays";
    UnlockRecordFile(*f);
    platform::ClearFaults();
    EXPECT_TRUE(EngineStatus.Ok) << failingWrite << ": the unlock replays the journal first";
    CloseRecordFile(f);

    f = OpenShared(base);
    ASSERT_NE(f, nullptr);
    CloseRecordFile(f);
    DbSnapshot after = TakeSnapshot(Name(base));
    EXPECT_TRUE(after == before) << failingWrite << "\n" << testing::DescribeDifference(before, after);
    EXPECT_TRUE(after.faults.empty()) << failingWrite << ": " << after.faults.front();
  }
}

// A journal that is damaged, or whose entries do not fit the database it lies beside, is
// written back nowhere: the open fails with 10180 and every file stays as it was.
TEST_P(JournalTest, ADamagedOrMisfitJournalFailsTheOpenWith10180) {
  RecordFile* f = CreateShared("DB", 40, {{4, 0}});
  CloseRecordFile(f);
  std::vector<uint8_t> data = FileBytes(Name("DB.DAT"));
  std::vector<uint8_t> index = FileBytes(Name("DB.IX"));
  auto headerEntry = [&](int16_t section, std::vector<uint8_t> image) {
    image.resize(26);
    std::vector<uint8_t> entry(4 + 26 + 4);
    entry[0] = 0xE8;
    entry[1] = 0x03;
    entry[2] = static_cast<uint8_t>(section);
    std::copy(image.begin(), image.end(), entry.begin() + 4);
    Put32(entry, 30, -2);
    return entry;
  };
  std::vector<uint8_t> longerRecords(data.begin(), data.begin() + 21);
  Put32(longerRecords, 12, 41);
  std::vector<uint8_t> indexImage(index.begin(), index.begin() + 26);
  std::vector<uint8_t> pageOfIndexTwo(6 + 13 + 8, 0);  // Count 1, index 2, one item
  pageOfIndexTwo[0] = 1;
  pageOfIndexTwo[2] = 2;
  Put32(pageOfIndexTwo, 6 + 13, 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> journal;
  };
  const Case cases[] = {
      {"first word 0", {0, 0}},
      {"first word 999", {0xE7, 0x03}},
      {"another record length", headerEntry(0, longerRecords)},
      {"a section beyond the indexes", headerEntry(2, indexImage)},
      {"a page of an index beyond the indexes", pageOfIndexTwo},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> dialog{0};
    dialog.insert(dialog.end(), c.journal.begin(), c.journal.end());
    std::ofstream(Name("DB.DIA"), std::ios::binary)
        .write(reinterpret_cast<const char*>(dialog.data()), static_cast<std::streamsize>(dialog.size()));
    ExpectOpenRefused(c.name, data, index, dialog);
  }
  // A dialog file of the gate byte alone is an empty journal.
  std::ofstream(Name("DB.DIA"), std::ios::binary).put(0);
  f = OpenShared("DB");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(FileBytes(Name("DB.DIA")).size(), 3u + (GetParam() == NetNone ? 1u : 251u));
  CloseRecordFile(f);
}

// A journal is checked whole against the database before any of it is written back. Every
// journal below begins with two entries that fit (an older image of a leaf, the index header
// with another key count) and ends with one that does not, or with more page entries than one
// operation logs: if the replay wrote the good ones before meeting the bad one, the index file
// would change. Without the bad entry the same two entries are replayed byte for byte.
TEST_P(JournalTest, EveryKindOfBadEntryIsRefusedBeforeAnythingIsWritten) {
  constexpr int kRecords = 100, kPageSize = 6 + 62 * 13;
  RecordFile* f = CreateShared("DB", 40, {{4, 0}});
  Lock(*f);
  for (int k = 0; k < kRecords; ++k) {
    int32_t n = 0;
    AddRecord(*f, n, Bytes(40, 1));
    AddKey(*f, 1, n, Key4(static_cast<uint32_t>(k)));
  }
  Unlock(*f);
  CloseRecordFile(f);
  const std::vector<uint8_t> data = FileBytes(Name("DB.DAT"));
  const std::vector<uint8_t> index = FileBytes(Name("DB.IX"));
  const int32_t highest = ReadLE32(index, 8), root = ReadLE32(index, 16);
  const int32_t leaf = ReadLE32(index, static_cast<size_t>(root) * kPageSize + 2);
  ASSERT_GT(leaf, 0) << "the root is a branch";

  // A page entry of index 1 for `page` as it lies on disk, cut to `items` items.
  auto pageEntry = [&](int32_t page, int items) {
    size_t at = static_cast<size_t>(page) * kPageSize;
    size_t itemBytes = static_cast<size_t>(items) * 13;
    std::vector<uint8_t> entry(6 + itemBytes + 8, 0);
    entry[0] = static_cast<uint8_t>(items);
    entry[2] = 1;
    std::copy_n(index.begin() + static_cast<ptrdiff_t>(at + 6), itemBytes, entry.begin() + 6);
    Put32(entry, 6 + itemBytes, page);
    Put32(entry, 6 + itemBytes + 4, ReadLE32(index, at + 2));
    return entry;
  };
  auto headerEntry = [&](int16_t section, std::vector<uint8_t> image, int32_t link = -2) {
    std::vector<uint8_t> entry(34, 0);
    entry[0] = 0xE8;
    entry[1] = 0x03;
    entry[2] = static_cast<uint8_t>(section);
    image.resize(26);
    std::copy(image.begin(), image.end(), entry.begin() + 4);
    Put32(entry, 30, link);
    return entry;
  };
  const std::vector<uint8_t> indexImage(index.begin(), index.begin() + 26);
  const std::vector<uint8_t> dataImage(data.begin(), data.begin() + 21);
  auto changed = [](std::vector<uint8_t> bytes, size_t at, int32_t value) {
    Put32(bytes, at, value);
    return bytes;
  };
  const size_t item1 = 6;  // record number, child, key length, key
  std::vector<uint8_t> longKey = pageEntry(leaf, 3);
  longKey[item1 + 8] = 5;
  const std::vector<uint8_t> goodLeaf = pageEntry(leaf, 2);
  const std::vector<uint8_t> goodHeader = headerEntry(1, changed(indexImage, 22, 5));
  const int32_t rootItems = index[static_cast<size_t>(root) * kPageSize];
  std::vector<uint8_t> badRoot = pageEntry(root, rootItems);
  auto repeated = [](const std::vector<uint8_t>& entry, size_t times) {
    std::vector<uint8_t> entries;
    for (size_t k = 0; k < times; ++k) entries.insert(entries.end(), entry.begin(), entry.end());
    return entries;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> entry;
  };
  const Case cases[] = {
      {"one page entry more than a change logs", repeated(goodLeaf, kMaxJournalPages)},
      {"tens of thousands of page entries", repeated(pageEntry(leaf, 1), 50000)},
      {"a page of index 2 of 1", changed(goodLeaf, 2, 2)},
      {"page number 0", changed(goodLeaf, goodLeaf.size() - 8, 0)},
      {"a page past the index's highest", changed(goodLeaf, goodLeaf.size() - 8, highest + 1)},
      {"a key longer than the key length", longKey},
      {"record number 0", changed(goodLeaf, item1, 0)},
      {"a record past the data file's highest", changed(goodLeaf, item1, kRecords + 1)},
      {"a leaf item with a child", changed(goodLeaf, item1 + 4, leaf)},
      {"a branch item without a child", changed(badRoot, item1 + 4, 0)},
      {"a branch child past the highest page", changed(badRoot, item1 + 4, highest + 1)},
      {"a LeftChild past the highest page", changed(badRoot, badRoot.size() - 4, highest + 1)},
      {"a header of section 2 of 1", headerEntry(2, indexImage)},
      {"another record length", headerEntry(0, changed(dataImage, 12, 41))},
      {"another index count", headerEntry(0, changed(dataImage, 16, 2))},
      {"another page size", headerEntry(1, changed(indexImage, 12, kPageSize + 13))},
      {"a highest page past the index file", headerEntry(1, changed(indexImage, 8, 1000))},
      {"a highest record past the data file", headerEntry(0, changed(dataImage, 8, 1000))},
      {"a negative highest number", headerEntry(0, changed(dataImage, 8, -1))},
      {"a free count past the highest", headerEntry(1, changed(indexImage, 4, highest + 1))},
      {"a first free past the highest", headerEntry(1, changed(indexImage, 0, highest + 1))},
      {"a root past the highest", headerEntry(1, changed(indexImage, 16, highest + 1))},
      {"a key count no page holds", headerEntry(1, changed(indexImage, 22, 62 * highest + 1))},
      {"a link for no taken number", headerEntry(1, indexImage, -1)},
      {"an index link past the highest",
       headerEntry(1, changed(indexImage, 0, highest), highest + 1)},
  };
  auto plant = [&](const std::vector<uint8_t>& last) {
    std::vector<uint8_t> dialog{0};
    for (const auto* entry : {&goodHeader, &goodLeaf, &last}) {
      dialog.insert(dialog.end(), entry->begin(), entry->end());
    }
    std::ofstream(Name("DB.DIA"), std::ios::binary)
        .write(reinterpret_cast<const char*>(dialog.data()), static_cast<std::streamsize>(dialog.size()));
    return dialog;
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> dialog = plant(c.entry);
    ExpectOpenRefused(c.name, data, index, dialog);
  }
  // The good entries alone are replayed byte for byte: the leaf's packed image, the header; so
  // are as many page entries as a change logs.
  std::vector<uint8_t> expected = index;
  std::copy(goodHeader.begin() + 4, goodHeader.begin() + 30, expected.begin());
  size_t leafAt = static_cast<size_t>(leaf) * kPageSize;
  Put32(expected, leafAt, 2);  // Count 2 (two bytes), then LeftChild 0 (already so)
  expected[leafAt + 2] = expected[leafAt + 3] = 0;
  for (size_t more : {size_t{0}, kMaxJournalPages - 1}) {
    std::ofstream(Name("DB.IX"), std::ios::binary)
        .write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size()));
    plant(repeated(goodLeaf, more));
    f = OpenShared("DB");
    ASSERT_NE(f, nullptr) << more;
    CloseRecordFile(f);
    EXPECT_EQ(FileBytes(Name("DB.IX")), expected) << more;
    EXPECT_EQ(FileBytes(Name("DB.DAT")), data) << more;
  }
}

INSTANTIATE_TEST_SUITE_P(NetworkTypes, JournalTest,
                         ::testing::Values(NetNone, NetShareCallerStation),
                         [](const auto& info) { return info.param == NetNone ? "NoNetwork" : "FileSharing"; });

}  // namespace
}  // namespace tx::engine
