#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "engine/btree.h"
#include "engine/error_numbers.h"
#include "engine/startup.h"
#include "tests/engine/file_bytes.h"
#include "tests/engine/multi_user_fixture.h"

namespace tx::engine {
namespace {

namespace fs = std::filesystem;

// Counts the writes that go to one handle.
struct WriteCount {
  platform::FileHandle handle = platform::kNoHandle;
  int writes = 0;
};
platform::FaultAnswer CountWrites(WriteCount& count, platform::FileCall call,
                                  platform::FileHandle handle) {
  if (call == platform::FileCall::Write && handle == count.handle) ++count.writes;
  return {};
}

std::vector<uint8_t> Slots(const std::vector<uint8_t>& dialog) {
  return std::vector<uint8_t>(dialog.begin() + 3, dialog.end());
}

TEST_F(MultiUserTest, FirstOpenByStationFiveWritesTheEndMarkAndEverySlot) {
  StartNetwork(NetShareCallerStation, 5);
  RecordFile* f = CreateShared("DB", 40, {{9, 0}, {4, 1}});
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> dialog = FileBytes(Name("DB.DIA"));
  ASSERT_EQ(dialog.size(), 3u + 251u);
  EXPECT_EQ(dialog[0], 0);
  EXPECT_EQ(dialog[1], 0xD0);
  EXPECT_EQ(dialog[2], 0x07);
  for (int station = 0; station <= 250; ++station) {
    EXPECT_EQ(dialog[3 + station], station == 5 ? 0x00 : 0xFF) << "slot " << station;
  }
  EXPECT_TRUE(IsMultiUserFile(*f));
  CloseRecordFile(f);
  EXPECT_TRUE(EngineStatus.Ok);
  EXPECT_EQ(f, nullptr);
}

TEST_F(MultiUserTest, SevenIndexesTakeTwoBytesPerSlotAndTwoPieces) {
  StartNetwork(NetShareCallerStation, 5);
  struct Case {
    int indexes;
    size_t slotSize;
    int pieces;
  };
  for (Case c : {Case{6, 1, 1}, Case{7, 2, 2}, Case{10, 2, 2}}) {
    std::string base = "DB" + std::to_string(c.indexes);
    RecordFile* f = CreateShared(base, 40, std::vector<KeyInfo>(c.indexes, KeyInfo{4, 0}));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->SharedState->SlotSize, c.slotSize);
    EXPECT_EQ(FileBytes(Name(base + ".DIA")).size(), 3 + 251 * c.slotSize);
    Lock(*f);
    WriteCount count{f->DialogFile.Handle};
    platform::SetFaultHook(platform::FaultHookOn<CountWrites>(count));
    Unlock(*f);
    platform::ClearFaults();
    EXPECT_EQ(count.writes, c.pieces) << c.indexes << " indexes";
    std::vector<uint8_t> slots = Slots(FileBytes(Name(base + ".DIA")));
    EXPECT_EQ(slots[5 * c.slotSize], 0);
    EXPECT_EQ(slots[250 * c.slotSize], 0xFF);
    CloseRecordFile(f);
  }
}

TEST_F(MultiUserTest, ReadWithoutLockTakesTheOwnSlotOnlyForTheRead) {
  StartNetwork(NetShareCallerStation, 5);
  RecordFile* f = CreateShared("DB", 40, {{9, 0}});
  Lock(*f);
  int32_t n = 0;
  SharedAddRecord(*f, n, Filled(*f, 7));
  SharedAddKey(*f, 1, n, "KEY");
  Unlock(*f);
  std::vector<uint8_t> before = FileBytes(Name("DB.DIA"));

  // Another station's open of the dialog file.
  platform::FileHandle other = platform::kNoHandle;
  ASSERT_EQ(platform::OpenFile(Name("DB.DIA"), platform::OpenMode::ReadWriteDenyNone, other), 0);
  ASSERT_EQ(platform::LockRange(other, 3 + 5, 1), 0);
  std::vector<uint8_t> record(40);
  SharedGetRecord(*f, n, record);
  EXPECT_EQ(EngineStatus.ErrorCode, 10363);
  int32_t found = 0;
  SharedFindKey(*f, 1, found, "KEY");
  EXPECT_EQ(EngineStatus.ErrorCode, 10364);
  EXPECT_EQ(EngineErrorClass(), 2);
  ASSERT_EQ(platform::UnlockRange(other, 3 + 5, 1), 0);

  // Another station's read lock does not collide; the own slot is free again afterwards.
  ASSERT_EQ(platform::LockRange(other, 3 + 6, 1), 0);
  SharedGetRecord(*f, n, record);
  EXPECT_TRUE(EngineStatus.Ok);
  EXPECT_EQ(record[0], 7);
  SharedFindKey(*f, 1, found, "KEY");
  EXPECT_TRUE(EngineStatus.Ok);
  EXPECT_EQ(found, n);
  EXPECT_EQ(platform::LockRange(other, 3 + 5, 1), 0);
  EXPECT_EQ(FileBytes(Name("DB.DIA")), before) << "a slot without news is left alone";

  // A read lock held elsewhere keeps the write lock away.
  LockRecordFile(*f);
  EXPECT_EQ(EngineStatus.ErrorCode, 10330);
  platform::CloseFile(other);
  Lock(*f);
  Unlock(*f);
  CloseRecordFile(f);
}

TEST_F(MultiUserTest, ChangesWithoutTheWriteLockAreRefusedAndWriteNothing) {
  StartNetwork(NetShareCallerStation, 5);
  RecordFile* f = CreateShared("DB", 40, {{9, 0}});
  std::vector<uint8_t> record = Filled(*f, 1);
  int32_t n = 1;
  uint64_t writes = platform::FileCallCount(platform::FileCall::Write);
  SharedPutRecord(*f, 1, record);
  EXPECT_EQ(EngineStatus.ErrorCode, 10375);
  SharedAddRecord(*f, n, record);
  EXPECT_EQ(EngineStatus.ErrorCode, 10376);
  SharedDeleteRecord(*f, 1);
  EXPECT_EQ(EngineStatus.ErrorCode, 10377);
  SharedAddKey(*f, 1, 1, "KEY");
  EXPECT_EQ(EngineStatus.ErrorCode, 10378);
  SharedDeleteKey(*f, 1, 1, "KEY");
  EXPECT_EQ(EngineStatus.ErrorCode, 10379);
  EXPECT_EQ(platform::FileCallCount(platform::FileCall::Write), writes);
  CloseRecordFile(f);
}

TEST_F(MultiUserTest, UnlockTellsTheOtherStationsWhatChanged) {
  StartNetwork(NetShareCallerStation, 5);
  RecordFile* f5 = CreateShared("DB", 40, {{9, 0}, {9, 1}});
  Lock(*f5);
  int32_t n = 0;
  SharedAddRecord(*f5, n, Filled(*f5, 1));
  SharedAddKey(*f5, 2, n, "OLD");
  Unlock(*f5);

  // Station 6 reads index 2 and caches its pages and header.
  StationNumber = 6;
  RecordFile* f6 = OpenShared("DB");
  int32_t found = 0;
  SharedFindKey(*f6, 2, found, "OLD");
  ASSERT_TRUE(EngineStatus.Ok);
  EXPECT_EQ(FileBytes(Name("DB.DIA"))[3 + 6], 0) << "station 6 saw the news";

  // Station 5 changes index 2 only.
  StationNumber = 5;
  std::vector<uint8_t> cleared(251, 0);
  PatchFile(Name("DB.DIA"), 3, cleared);
  Lock(*f5);
  SharedAddKey(*f5, 2, n, "NEW");
  Unlock(*f5);
  std::vector<uint8_t> slots = Slots(FileBytes(Name("DB.DIA")));
  const uint8_t index2AndNews = 1 << 2 | 1 << 3;
  EXPECT_EQ(slots[6], index2AndNews);
  EXPECT_EQ(slots[250], index2AndNews);
  EXPECT_EQ(slots[5], 0);

  // A changed data header adds bit 0 to what the slots already hold.
  Lock(*f5);
  SharedAddRecord(*f5, n, Filled(*f5, 2));
  Unlock(*f5);
  slots = Slots(FileBytes(Name("DB.DIA")));
  EXPECT_EQ(slots[7], index2AndNews | 1 << 0);
  EXPECT_EQ(slots[5], 0);

  // Station 6 drops its cached pages of index 2, re-reads the header, clears its slot.
  StationNumber = 6;
  int32_t keysBefore = f6->Descriptors[2].KeyCount;
  SharedFindKey(*f6, 2, found, "NEW");
  EXPECT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  EXPECT_EQ(f6->Descriptors[2].KeyCount, keysBefore + 1);
  EXPECT_EQ(f6->Descriptors[0].HighestNumber, 2);
  EXPECT_EQ(FileBytes(Name("DB.DIA"))[3 + 6], 0);
  CloseRecordFile(f6);
  StationNumber = 5;
  CloseRecordFile(f5);
}

// The data header that another station's change makes this one re-read describes another
// database (its index count or record length changed under the open file, by damage or a
// re-creation): that is an error, never a walk past the open file's index descriptors or a read
// of a longer record than the caller's buffer.
TEST_F(MultiUserTest, ARereadDataHeaderOfAnotherLayoutIsRefused) {
  StartNetwork(NetShareCallerStation, 5);
  struct Case {
    const char* name;
    long offset;
    std::vector<uint8_t> bytes;
  };
  for (const Case& c : {Case{"index count 9", 16, {9}}, Case{"record length 4000", 12, LE32(4000)}}) {
    RecordFile* f = CreateShared("DB", 40, {{9, 0}});
    Lock(*f);
    int32_t n = 0;
    SharedAddRecord(*f, n, Filled(*f, 1));
    Unlock(*f);
    std::vector<uint8_t> data = FileBytes(Name("DB.DAT"));
    PatchFile(Name("DB.DAT"), c.offset, c.bytes);
    PatchFile(Name("DB.DIA"), 3 + 5, {0xFF});  // news of every section
    std::vector<uint8_t> record(40);
    SharedGetRecord(*f, n, record);
    EXPECT_EQ(EngineStatus.ErrorCode, 10060) << c.name;
    EXPECT_EQ(f->IndexCount, 1) << c.name;
    EXPECT_EQ(f->Descriptors[0].Length, 40) << c.name;
    LockRecordFile(*f);
    EXPECT_EQ(EngineStatus.ErrorCode, 10060) << c.name << ": until the file is opened again";
    PatchFile(Name("DB.DAT"), 0, data);
    CloseRecordFile(f);
  }
}

// Copies the database away just before the first write to the index file that the journal
// protects (the first once a journal stands in the dialog file; growing the file by a new row
// comes before): what a crash at that moment leaves behind.
struct CrashCopy {
  std::string from, to;
  platform::FileHandle index = platform::kNoHandle;
  bool copied = false;
};
platform::FaultAnswer CopyBeforeIndexWrite(CrashCopy& crash, platform::FileCall call,
                                           platform::FileHandle handle) {
  if (call == platform::FileCall::Write && handle == crash.index && !crash.copied &&
      FileBytes(crash.from + ".DIA").size() > 3 && FileBytes(crash.from + ".DIA")[1] != 0xD0) {
    crash.copied = true;
    for (const char* ext : {".DAT", ".IX", ".DIA"}) {
      fs::copy_file(crash.from + ext, crash.to + ext, fs::copy_options::overwrite_existing);
    }
  }
  return {};
}

TEST_F(MultiUserTest, AnInterruptedJournaledChangeIsReplayedByTheNextOpener) {
  StartNetwork(NetShareCallerStation, 5);
  RecordFile* f = CreateShared("DB", 40, {{4, 0}});
  CloseRecordFile(f);
  f = OpenShared("DB", true);
  Lock(*f);
  int32_t n = 0;
  SharedAddRecord(*f, n, Filled(*f, 1));
  for (int k = 0; k < 62; ++k) SharedAddKey(*f, 1, n, std::string("K") + char('A' + k / 26) + char('A' + k % 26));
  Unlock(*f);
  std::vector<uint8_t> dataBefore = FileBytes(Name("DB.DAT"));
  std::vector<uint8_t> indexBefore = FileBytes(Name("DB.IX"));

  Lock(*f);
  CrashCopy crash{Name("DB"), Name("CRASH"), f->IndexFile.Handle};
  platform::SetFaultHook(platform::FaultHookOn<CopyBeforeIndexWrite>(crash));
  SharedAddKey(*f, 1, n, "ZZZ");  // splits the root: three pages, the header
  platform::ClearFaults();
  ASSERT_TRUE(crash.copied);
  Unlock(*f);
  std::vector<uint8_t> journal = FileBytes(Name("CRASH.DIA"));
  ASSERT_GT(journal.size(), 3u);
  ASSERT_NE(journal[1], 0xD0) << "the crash image holds a journal, not the slots";

  StationNumber = 6;
  RecordFile* crashed = OpenShared("CRASH");
  ASSERT_NE(crashed, nullptr);
  EXPECT_EQ(crashed->Descriptors[1].KeyCount, 62);
  std::vector<uint8_t> dialog = FileBytes(Name("CRASH.DIA"));
  ASSERT_EQ(dialog.size(), 3u + 251u);
  EXPECT_EQ(dialog[1], 0xD0);
  for (int station = 0; station <= 250; ++station) {
    EXPECT_EQ(dialog[3 + station], station == 6 ? 0 : 0xFF) << station;
  }
  CloseRecordFile(crashed);
  std::vector<uint8_t> indexAfter = FileBytes(Name("CRASH.IX"));
  indexAfter.resize(indexBefore.size());
  EXPECT_EQ(FileBytes(Name("CRASH.DAT")), dataBefore);
  EXPECT_EQ(indexAfter, indexBefore) << "the index as before the change";
  StationNumber = 5;
  CloseRecordFile(f);
}

// A station that last read the database when it was small meets the journal of another
// station's change, interrupted after the database had grown: the journal's pages and records
// lie past what that station last saw, but within the files, and it is replayed, not refused.
TEST_F(MultiUserTest, AStationThatMissedTheGrowthReplaysAnotherStationsInterruptedChange) {
  StartNetwork(NetShareCallerStation, 5);
  RecordFile* f = CreateShared("DB", 40, {{4, 0}});
  CloseRecordFile(f);
  f = OpenShared("DB", true);
  Lock(*f);
  int32_t n = 0;
  SharedAddRecord(*f, n, Filled(*f, 1));
  SharedAddKey(*f, 1, n, "AAA");
  Unlock(*f);
  StationNumber = 6;
  RecordFile* f6 = OpenShared("DB", true);
  int32_t found = 0;
  SharedFindKey(*f6, 1, found, "AAA");
  ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;

  StationNumber = 5;
  Lock(*f);
  for (int k = 0; k < 100; ++k) {
    SharedAddRecord(*f, n, Filled(*f, 2));
    SharedAddKey(*f, 1, n, std::string("K") + char('A' + k / 26) + char('A' + k % 26));
  }
  Unlock(*f);
  std::vector<uint8_t> indexBefore = FileBytes(Name("DB.IX"));
  Lock(*f);
  CrashCopy crash{Name("DB"), Name("CRASH"), f->IndexFile.Handle};
  platform::SetFaultHook(platform::FaultHookOn<CopyBeforeIndexWrite>(crash));
  SharedAddKey(*f, 1, n, "ZZZ");  // the last leaf, its items naming records past 1
  platform::ClearFaults();
  ASSERT_TRUE(crash.copied);
  Unlock(*f);
  CloseRecordFile(f);
  for (const char* ext : {".DAT", ".IX", ".DIA"}) {  // in place: station 6 keeps its handles
    std::vector<uint8_t> bytes = FileBytes(Name(std::string("CRASH") + ext));
    std::ofstream(Name(std::string("DB") + ext), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  StationNumber = 6;
  SharedFindKey(*f6, 1, found, "ZZZ");
  EXPECT_EQ(EngineStatus.ErrorCode, 10200) << "replayed: the interrupted key is not there";
  SharedFindKey(*f6, 1, found, "KDV");
  EXPECT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  EXPECT_EQ(found, 101);
  CloseRecordFile(f6);
  std::vector<uint8_t> indexAfter = FileBytes(Name("DB.IX"));
  indexAfter.resize(indexBefore.size());
  EXPECT_EQ(indexAfter, indexBefore) << "the index as before the interrupted change";
}

TEST_F(MultiUserTest, WithoutNetworkTheOnlySlotIsTheStationsOwn) {
  StartNetwork(NetNone, 0);
  RecordFile* f = CreateShared("DB", 40, {{9, 0}});
  std::vector<uint8_t> dialog = FileBytes(Name("DB.DIA"));
  ASSERT_EQ(dialog.size(), 4u);
  EXPECT_EQ(dialog[3], 0);
  PatchFile(Name("DB.DIA"), 3, {0xFF});
  Lock(*f);
  EXPECT_EQ(FileBytes(Name("DB.DIA"))[3], 0) << "the refresh saw the news";
  PatchFile(Name("DB.DIA"), 3, {0xFF});
  Unlock(*f);
  EXPECT_EQ(FileBytes(Name("DB.DIA"))[3], 0) << "the unlock clears the own slot";
  CloseRecordFile(f);
}

TEST_F(MultiUserTest, AFailedOpenLeavesNoDialogFileBehind) {
  StartNetwork(NetShareCallerStation, 5);
  RecordFile* f = CreateShared("DB", 40, {{9, 0}});
  CloseRecordFile(f);
  fs::remove(Name("DB.DIA"));
  fs::remove(Name("DB.IX"));
  OpenRecordFile(f, Name("DB"));
  EXPECT_EQ(EngineStatus.ErrorCode, 10010);
  EXPECT_EQ(f, nullptr);
  EXPECT_FALSE(fs::exists(Name("DB.DIA")));

  OpenRecordFile(f, Name("NONE"));
  EXPECT_EQ(EngineStatus.ErrorCode, 9903);
  EXPECT_FALSE(fs::exists(Name("NONE.DIA")));
  EXPECT_EQ(FirstOpenFile(), nullptr);
}

// Two nodes opening a database that has no dialog file yet. The other node is a child process
// held inside its open at one file call (through the fault seam) while this node opens and
// uses the dialog file; then it goes on. Whatever it finds, it must leave this node's dialog
// file as it is: neither cut back (a journal or the slots lost) nor erased (the next opener
// would make a new one and lock a different file).
struct OpenRace {
  const char* name;
  platform::FileCall pauseAt;  // the other node waits before its first call of this kind
  bool holdWriteLock;          // this node write-locks before letting it go on
  bool failDataOpen;           // after waiting, the other node's data file open fails
};
// The other node's side: the pipes to this node, and whether it has waited yet.
struct OtherNode {
  OpenRace race;
  int toParent = -1;
  int fromParent = -1;
  bool paused = false;
};

platform::FaultAnswer PauseOtherNode(OtherNode& node, platform::FileCall call,
                                     platform::FileHandle) {
  const OpenRace& race = node.race;
  bool creation = call == platform::FileCall::Create || call == platform::FileCall::CreateNew;
  bool pausePoint = call == race.pauseAt || (race.pauseAt == platform::FileCall::Create && creation);
  if (!node.paused && pausePoint) {
    node.paused = true;
    char signal = 'p';
    if (write(node.toParent, &signal, 1) != 1 || read(node.fromParent, &signal, 1) != 1) _exit(3);
  }
  if (node.paused && race.failDataOpen && call == platform::FileCall::Open) return {EACCES, false};
  return {};
}

TEST_F(MultiUserTest, NodesOpeningWithoutADialogFileNeverCutOrEraseEachOthers) {
  for (OpenRace c : {OpenRace{"found none, creates", platform::FileCall::Create, true, false},
                     OpenRace{"created, takes the gate", platform::FileCall::Lock, true, false},
                     OpenRace{"created, then fails", platform::FileCall::Lock, false, true}}) {
    SCOPED_TRACE(c.name);
    StartNetwork(NetShareCallerStation, 5);
    RecordFile* f = CreateShared("RACE", 40, {{9, 0}});
    CloseRecordFile(f);
    fs::remove(Name("RACE.DIA"));
    int up[2], down[2], result[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    ASSERT_EQ(pipe(result), 0);
    pid_t other = fork();
    if (other == 0) {
      OtherNode node{c, up[1], down[0]};
      StationNumber = 6;
      platform::SetFaultHook(platform::FaultHookOn<PauseOtherNode>(node));
      RecordFile* g = nullptr;
      OpenRecordFile(g, Name("RACE"));
      int16_t code = EngineStatus.ErrorCode;
      _exit(write(result[1], &code, sizeof code) == sizeof code ? 0 : 3);
    }
    char signal = 0;
    ASSERT_EQ(read(up[0], &signal, 1), 1);
    f = OpenShared("RACE");
    ASSERT_NE(f, nullptr);
    if (c.holdWriteLock) Lock(*f);
    std::vector<uint8_t> dialog = FileBytes(Name("RACE.DIA"));
    ASSERT_EQ(write(down[1], &signal, 1), 1);
    int16_t code = 0;
    ASSERT_EQ(read(result[0], &code, sizeof code), static_cast<ssize_t>(sizeof code));
    int status = 0;
    waitpid(other, &status, 0);
    for (int fd : {up[0], up[1], down[0], down[1], result[0], result[1]}) close(fd);
    EXPECT_NE(code, 0) << "the other node got in while this one held the gate";
    EXPECT_EQ(FileBytes(Name("RACE.DIA")), dialog);

    // A third node is still kept out by this node's locks.
    StationNumber = 7;
    RecordFile* third = nullptr;
    OpenRecordFile(third, Name("RACE"));
    if (c.holdWriteLock) {
      EXPECT_EQ(EngineStatus.ErrorCode, 10355);
    } else {
      ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
      LockRecordFile(*third);
      StationNumber = 5;
      LockRecordFile(*f);
      EXPECT_EQ(EngineStatus.ErrorCode, 10330) << "both nodes lock the same dialog file";
      StationNumber = 7;
      CloseRecordFile(third);
    }
    StationNumber = 5;
    CloseRecordFile(f);
  }
}

// The opener's read of the dialog file's first bytes meets a temporary error; giving the gate
// back may fail too.
struct DialogFaults {
  bool gateUnlockFails = false;
};
platform::FaultAnswer TemporaryDialogRead(DialogFaults& faults, platform::FileCall call,
                                         platform::FileHandle handle) {
  bool dialog = platform::FaultCallFile(handle).ends_with(".DIA");
  if (call == platform::FileCall::Read && dialog) return {EAGAIN, false};
  if (call == platform::FileCall::Unlock && faults.gateUnlockFails) return {EIO, false};
  return {};
}

TEST_F(MultiUserTest, ATemporaryErrorReadingTheDialogFileFailsTheOpenWith10355Or10342) {
  StartNetwork(NetShareCallerStation, 5);
  RecordFile* f = CreateShared("DB", 40, {{9, 0}});
  CloseRecordFile(f);
  for (bool unlockFails : {false, true}) {
    DialogFaults faults{unlockFails};
    platform::SetFaultHook(platform::FaultHookOn<TemporaryDialogRead>(faults));
    OpenRecordFile(f, Name("DB"));
    platform::ClearFaults();
    EXPECT_EQ(EngineStatus.ErrorCode, unlockFails ? 10342 : 10355);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(FirstOpenFile(), nullptr);
  }
}

// A database opened single-user has no dialog file and nobody to keep out: lock and unlock do
// nothing, and the shared operations are the plain ones.
TEST_F(MultiUserTest, ADatabaseOpenedSingleUserLocksAndChangesThroughTheSameCalls) {
  StartNetwork(NetShareCallerStation, 5);
  RecordFile* f = CreateShared("DB", 40, {{9, 0}});
  CloseRecordFile(f);
  fs::remove(Name("DB.DIA"));
  OpenFileSet(f, Name("DB"), Name("DB"), false);
  ASSERT_TRUE(EngineStatus.Ok);
  EXPECT_FALSE(IsMultiUserFile(*f));
  LockRecordFile(*f);
  EXPECT_TRUE(EngineStatus.Ok);
  int32_t n = 0;
  SharedAddRecord(*f, n, Filled(*f, 4));
  EXPECT_TRUE(EngineStatus.Ok);
  SharedAddKey(*f, 1, n, "KEY");
  EXPECT_TRUE(EngineStatus.Ok);
  UnlockRecordFile(*f);
  EXPECT_TRUE(EngineStatus.Ok);
  int32_t found = 0;
  SharedFindKey(*f, 1, found, "KEY");
  EXPECT_EQ(found, n);
  CloseFileSet(f);
  EXPECT_TRUE(EngineStatus.Ok);
  EXPECT_FALSE(fs::exists(Name("DB.DIA")));
}

TEST_F(MultiUserTest, CloseReleasesEveryLockEvenWhenWriteLocked) {
  StartNetwork(NetShareCallerStation, 5);
  RecordFile* f = CreateShared("DB", 40, {{9, 0}});
  Lock(*f);
  int32_t n = 0;
  SharedAddRecord(*f, n, Filled(*f, 3));
  CloseRecordFile(f);
  EXPECT_TRUE(EngineStatus.Ok);
  platform::FileHandle other = platform::kNoHandle;
  ASSERT_EQ(platform::OpenFile(Name("DB.DIA"), platform::OpenMode::ReadWriteDenyNone, other), 0);
  EXPECT_EQ(platform::LockRange(other, 0, 3 + 251), 0) << "gate and slot area are free";
  platform::CloseFile(other);
  EXPECT_EQ(FileBytes(Name("DB.DAT"))[20], 0) << "the unlock on close cleared the in-use byte";
  CloseRecordFile(f);
  EXPECT_EQ(EngineStatus.ErrorCode, 10080);
}

TEST_F(MultiUserTest, EngineShutdownClosesWhatIsStillOpen) {
  StartNetwork(NetShareCallerStation, 5);
  RecordFile* f = CreateShared("DB", 40, {{9, 0}});
  Lock(*f);
  int32_t n = 0;
  SharedAddRecord(*f, n, Filled(*f, 3));
  EngineShutdown();
  EXPECT_EQ(FirstOpenFile(), nullptr);
  EXPECT_EQ(FileBytes(Name("DB.DAT"))[20], 0) << "unlocked and closed cleanly";
  platform::FileHandle other = platform::kNoHandle;
  ASSERT_EQ(platform::OpenFile(Name("DB.DIA"), platform::OpenMode::ReadWriteDenyNone, other), 0);
  EXPECT_EQ(platform::LockRange(other, 0, 3 + 251), 0);
  platform::CloseFile(other);

  EngineStartup();
  EXPECT_EQ(NetworkType, NetNone);
  EXPECT_EQ(StationNumber, 0);
  EXPECT_EQ(HighestStation, 0);
  EXPECT_FALSE(NetworkActive);
  EXPECT_FALSE(SingleUserMode);
  EXPECT_FALSE(FlushAfterWrite);
}

}  // namespace
}  // namespace tx::engine
