// Opening and creating the databases, and the lock-retry policy against a second process.
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bbsdb/connection.h"
#include "bbsdb/record_fields.h"
#include "engine/data_file.h"
#include "engine/multi_user.h"
#include "engine/network.h"
#include "engine/page_buffer.h"
#include "engine/status.h"
#include "frame/frame.h"
#include "platform/files.h"
#include "platform/memory_budget.h"
#include "platform/screen.h"
#include "tests/bbsdb/board_fixture.h"
#include "tests/bbsdb/lock_holder.h"

namespace tx::bbsdb {
namespace {

// One byte per station slot (four indexes), stations 0..250.
constexpr unsigned kUserSlotArea = 251;

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Row 20 as it stood at every lock call, each change once.
using NotesSeen = std::vector<std::string>;

platform::FaultAnswer RecordNote(NotesSeen& notesSeen, platform::FileCall call,
                                 platform::FileHandle) {
  if (call != platform::FileCall::Lock) return {};
  const std::string note = Trimmed(platform::RowText(kNoteRow));
  if (notesSeen.empty() || notesSeen.back() != note) notesSeen.push_back(note);
  return {};
}

class ConnectionTest : public BoardTest {
 protected:
  void TearDown() override {
    platform::SetFaultHook({});
    BoardTest::TearDown();
  }

};

TEST_F(ConnectionTest, MissingUserDatabaseIsCreatedWithItsKeysAndRecordLength) {
  OpenBoard();
  const std::vector<uint8_t> data = FileBytes(DatabaseName("ALLUSERS.DAT"));
  ASSERT_GE(data.size(), 21u);
  EXPECT_EQ(GetI32(data, 12), 870 + 4 * kTailCount);
  EXPECT_EQ(data[16], 4);

  // Index headers: page size 6 + 62 * (key length + 9), then the duplicates flag.
  const std::vector<uint8_t> index = FileBytes(DatabaseName("ALLUSERS.IX"));
  struct Key {
    int length;
    bool duplicates;
  };
  const Key keys[] = {{19, false}, {27, false}, {2, true}, {19, false}};
  std::size_t section = 0;
  for (const Key& key : keys) {
    const int32_t pageSize = 6 + 62 * (key.length + 9);
    ASSERT_GE(index.size(), section + 26);
    EXPECT_EQ(GetI32(index, section + 12), pageSize) << key.length;
    EXPECT_EQ(index[section + 20], key.duplicates ? 1 : 0) << key.length;
    section += pageSize;
  }
  EXPECT_TRUE(Databases[kUserSlot].isOpen);
  EXPECT_TRUE(Databases[kFileSlot].isOpen);
  EXPECT_EQ(engine::DataRecordLength(*Databases[kFileSlot].handle), 297);
}

TEST_F(ConnectionTest, ChangedTailCountIsARecordSizeMismatch) {
  OpenBoard();
  CloseBoard();
  StartBoard(kTailCount + 1);
  EXPECT_EXIT(
      {
        setenv("TX_SCREEN_DUMP", dumpFile_.c_str(), 1);
        OpenUserDatabase();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(DumpedRow20(), "* ERROR * User record size mismatch0");
}

TEST_F(ConnectionTest, RetriesWithNotesUntilTheOtherNodeLetsGo) {
  OpenBoard();
  LockHolder other(DatabaseName("ALLUSERS.DIA"), kUserSlotArea, 150);
  NotesSeen notesSeen;
  platform::SetFaultHook(platform::FaultHookOn<RecordNote>(notesSeen));
  ASSERT_TRUE(LockDatabase(kUserSlot));
  platform::SetFaultHook({});
  EXPECT_TRUE(engine::EngineStatus.Ok) << engine::EngineStatus.ErrorCode;
  EXPECT_EQ(RetryCount, 0);

  // The first attempt comes before any note; then "Lock retry #0", "#1", ... in order.
  ASSERT_GE(notesSeen.size(), 3u);
  EXPECT_EQ(notesSeen[0], "");
  for (std::size_t i = 1; i < notesSeen.size(); ++i) {
    EXPECT_EQ(notesSeen[i], "Lock retry #" + std::to_string(i - 1));
  }
  // The note stays on row 20 after the lock is taken.
  EXPECT_EQ(Trimmed(platform::RowText(kNoteRow)),
            "Lock retry #" + std::to_string(notesSeen.size() - 2));
  EXPECT_FALSE(LockDatabase(kUserSlot)) << "a held lock is not taken twice";
  UnlockDatabase(kUserSlot);
  EXPECT_FALSE(Databases[kUserSlot].lockHeld);
}

TEST_F(ConnectionTest, GivesUpAfterFiftyRetriesAndAtOnceOnTheNextConflict) {
  OpenBoard();
  LockHolder other(DatabaseName("ALLUSERS.DIA"), kUserSlotArea, 60000);
  const uint64_t locksBefore = platform::FileCallCount(platform::FileCall::Lock);
  EXPECT_TRUE(LockDatabase(kUserSlot));
  EXPECT_FALSE(engine::EngineStatus.Ok);
  EXPECT_EQ(engine::EngineErrorClass(), 2);
  EXPECT_EQ(RetryCount, kMaxLockRetries);
  EXPECT_EQ(Trimmed(platform::RowText(kNoteRow)),
            "Unable to lock file USER" + std::to_string(engine::EngineStatus.ErrorCode));
  EXPECT_GE(platform::FileCallCount(platform::FileCall::Lock) - locksBefore, 51u);

  // A shared read meets the other node's lock too and gives up without a retry.
  const uint64_t locksAtGiveUp = platform::FileCallCount(platform::FileCall::Lock);
  int32_t ref = 0;
  RetryFindKey(*Databases[kUserSlot].handle, 1, ref, UserNameKey("NOBODY"));
  EXPECT_EQ(engine::EngineErrorClass(), 2);
  EXPECT_LE(platform::FileCallCount(platform::FileCall::Lock) - locksAtGiveUp, 1u);
  EXPECT_EQ(Trimmed(platform::RowText(kNoteRow)),
            "Unable to lock file USER" + std::to_string(engine::EngineStatus.ErrorCode));
}

// A disk that fails is no lock conflict: the read fails at once with its error, no retry and no
// pause, so the sysop hears of it without waiting out fifty retries.
TEST_F(ConnectionTest, AFailingReadIsNotRetried) {
  struct Case {
    int hostErrno;
    int16_t code;
  };
  const Case cases[] = {{EIO, 10110}, {EACCES, 10140}, {EBADMSG, 10140}};
  OpenBoard();
  const int32_t ref = AddUser("JOHN SMITH");
  std::vector<uint8_t> record(engine::DataRecordLength(*Databases[kUserSlot].handle));
  for (const Case& c : cases) {
    RetryCount = 0;
    FailReadsOf(Databases[kUserSlot].handle->DataFile.Handle, c.hostErrno);
    RetryGetRecord(*Databases[kUserSlot].handle, ref, record);
    platform::ClearFaults();
    EXPECT_EQ(engine::EngineStatus.ErrorCode, c.code) << c.hostErrno;
    EXPECT_EQ(FailedReads(), 1) << c.hostErrno;
    EXPECT_EQ(RetryCount, 0) << c.hostErrno;
    EXPECT_EQ(Trimmed(platform::RowText(kNoteRow)), "") << c.hostErrno;
  }
}

TEST_F(ConnectionTest, OpenModeDependsOnTheProgramKind) {
  struct Case {
    frame::Program program;
    uint8_t openMode;
    bool journaled, flushAfterWrite;
  };
  const Case cases[] = {
      {frame::Program::PostDl, 2, true, false},  {frame::Program::PostUl, 1, false, true},
      {frame::Program::PostUl, 0, false, false}, {frame::Program::SetUl, 2, false, false},
      {frame::Program::SetDl, 1, false, false},
  };
  for (const Case& c : cases) {
    StartBoard();
    frame::CurrentProgram = c.program;
    frame::Makewild.openMode = c.openMode;
    engine::SetFlushAfterWrite(false);
    OpenUserDatabase();
    EXPECT_EQ(Databases[kUserSlot].handle->JournalMode, c.journaled) << int(c.openMode);
    EXPECT_EQ(engine::FlushAfterWrite, c.flushAfterWrite) << int(c.openMode);
    CloseBoard();
  }
}

// The other node of the next test, and the memory taken from the budget while it holds on.
struct HeldLock {
  std::unique_ptr<LockHolder> otherNode;
  uint32_t memoryTaken = 0;
  int lockCalls = 0;
  NotesSeen notesSeen;
};

// Records row 20 at every lock call; at the sixth the other node lets go and the memory returns.
platform::FaultAnswer LetGoAtTheSixthLock(HeldLock& held, platform::FileCall call,
                                          platform::FileHandle handle) {
  if (call != platform::FileCall::Lock) return {};
  RecordNote(held.notesSeen, call, handle);
  if (++held.lockCalls == 6) {
    held.otherNode.reset();
    platform::ReleaseMemory(held.memoryTaken);
  }
  return {};
}

TEST_F(ConnectionTest, WithoutMemoryForTheNoteTheRetriesGoOnUnseen) {
  OpenBoard();
  HeldLock held;
  held.otherNode = std::make_unique<LockHolder>(DatabaseName("ALLUSERS.DIA"), kUserSlotArea, 60000);
  // 31 bytes stay free: one short of the 16 saved cells.
  held.memoryTaken = platform::FreeMemory() - 31;
  ASSERT_TRUE(platform::ReserveMemory(held.memoryTaken));
  platform::SetFaultHook(platform::FaultHookOn<LetGoAtTheSixthLock>(held));
  int32_t ref = 0;
  RetryFindKey(*Databases[kUserSlot].handle, 1, ref, UserNameKey("NOBODY"));
  platform::SetFaultHook({});
  EXPECT_EQ(engine::EngineErrorClass(), 1) << engine::EngineStatus.ErrorCode;
  EXPECT_GE(held.lockCalls, 6);
  EXPECT_EQ(held.notesSeen, std::vector<std::string>{""});
  EXPECT_EQ(Trimmed(platform::RowText(kNoteRow)), "");
}

TEST_F(ConnectionTest, ARetryBeforeAnyLockNamesNoLock) {
  OpenBoard();
  LockHolder other(DatabaseName("ALLUSERS.DIA"), kUserSlotArea, 60000);
  LockName.clear();
  int32_t ref = 0;
  RetryFindKey(*Databases[kUserSlot].handle, 1, ref, UserNameKey("NOBODY"));
  EXPECT_EQ(engine::EngineErrorClass(), 2);
  EXPECT_EQ(Trimmed(platform::RowText(kNoteRow)),
            "Unable to lock file " + std::to_string(engine::EngineStatus.ErrorCode));
}

}  // namespace
}  // namespace tx::bbsdb
