// The user database: keys, lookups, updates and the statistics of a run.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "bbsdb/connection.h"
#include "bbsdb/record_fields.h"
#include "engine/data_file.h"
#include "engine/multi_user.h"
#include "engine/network.h"
#include "engine/page_buffer.h"
#include "engine/status.h"
#include "frame/fatal_error.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "tests/bbsdb/board_fixture.h"
#include "tests/bbsdb/lock_holder.h"

namespace tx::bbsdb {
namespace {

// Takes its text by value, so it can shorten its own copy. The empty check comes first because
// back() on an empty string is undefined; a row of nothing but blanks ends as "".
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The third case pins an edge: the last blank of "JOHN " is its final character, so the last word
// is empty and the result starts with the blank. In the last case 20 letters, a blank and BBBB
// make exactly 25 characters, so CCCC is cut off before the swap.
TEST(SwapName, MovesTheLastWordToTheFront) {
  struct Case {
    std::string name, swapped;
  };
  const Case cases[] = {
      {"JOHN Q PUBLIC", "PUBLIC JOHN Q"},
      {"SYSOP", "SYSOP"},
      {"JOHN ", " JOHN"},
      {"", ""},
      // Only the first 25 characters count.
      {"AAAAAAAAAAAAAAAAAAAA BBBB CCCC", "BBBB AAAAAAAAAAAAAAAAAAAA"},
  };
  for (const Case& c : cases) EXPECT_EQ(SwapName(c.name), c.swapped) << c.name;
  // Key building folds case, which is what lets a lookup ignore it.
  EXPECT_EQ(UserNameKey("john smith"), UserNameKey("JOHN SMITH"));
  EXPECT_EQ(UserNameKey("JOHN SMITH"), HexKey("ceda74a00aafa2e00000000000000000000000"))
      << "SMITH JOHN packed into 19 bytes";
}

// Helpers that reach into the database's files directly, past the engine, so a test can stage
// another node's write or see which parts an update marked as changed. The files must already
// exist, so OpenBoard comes first.
class UserDatabaseTest : public BoardTest {
 protected:
  // Zeroes station 1's slot in the user database's dialog file; the next unlock ORs into it the
  // parts of the database this station changed: bit 0 the data header, bits 1..4 the indexes,
  // bit 5 the news.
  void ClearStationOneSlot() { WriteDialogByte(4, 0); }
  // Reads the byte that ClearStationOneSlot zeroes. Clear it right before the change under test:
  // bits are ORed in, so those of earlier changes would otherwise still be set.
  uint8_t StationOneSlot() { return FileBytes(DatabaseName("ALLUSERS.DIA")).at(4); }

  void WriteDialogByte(off_t offset, uint8_t value) {
    // Opened without O_CREAT or O_TRUNC: a missing file fails the assertion, and the bytes around
    // the written one keep their values.
    const int fd = open(DatabaseName("ALLUSERS.DIA").c_str(), O_WRONLY);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, &value, 1, offset), 1);
    close(fd);
  }

  // Another node's write into the stored record's tail.
  void ChangeStoredTail(int32_t ref, uint8_t value) {
    const int fd = open(DatabaseName("ALLUSERS.DAT").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const int32_t length = UserRecordLength(kTailCount);
    const std::vector<uint8_t> tail(4 * kTailCount, value);
    // Record `ref` starts at ref * length, with the tail kUserTail bytes into it. Widening `ref`
    // to off_t first keeps the product out of 32-bit arithmetic.
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), off_t{ref} * length + kUserTail),
              static_cast<ssize_t>(tail.size()));
    close(fd);
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failed
  // load the test goes on with whatever the record holds.
  UserRecord Load(int32_t ref) {
    UserRecord user;
    LoadUserRecord(ref, user);
    EXPECT_TRUE(engine::EngineStatus.Ok);
    return user;
  }
};

TEST_F(UserDatabaseTest, KeysOfARecord) {
  OpenBoard();
  const UserRecord user = NewUser("John Q Public", "NORMAL", 0x1234, "JQP");
  const Key name = HexKey("c358aca6302abe8b80c4000000000000000000");  // PUBLIC JOHN Q
  EXPECT_EQ(UserKey(user, 1), name);
  EXPECT_EQ(UserKey(user, 2), HexKey("bafcad86c0000000") + name) << "NORMAL, then the name";
  // 8 bytes of level followed by the 19-byte name key, so entries of index 2 sort by level first
  // and by name within a level.
  EXPECT_EQ(UserKey(user, 2).size(), 27u);
  // The number is stored high byte first, so comparing keys byte by byte gives numeric order.
  EXPECT_EQ(UserKey(user, 3), HexKey("1234"));
  EXPECT_EQ(UserKey(user, 4), HexKey("ab1c0000000000000000000000000000000000")) << "JQP";
  EXPECT_EQ(UserKey(NewUser("X", "L", 1), 4), "") << "no alternative name, no entry";
  EXPECT_EQ(UserKey(NewUser("X", "VERYLONGLEVEL", 1), 2), UserKey(NewUser("X", "VERYLONGLE", 1), 2))
      << "index 2 takes the level's first 10 characters";
}

TEST_F(UserDatabaseTest, FindsUsersIgnoringCase) {
  OpenBoard();
  const int32_t john = AddUser("JOHN SMITH");
  const int32_t mary = AddUser("MARY JONES");
  // Record number 0 is the answer for "not found", so a stored user must have a number above it.
  EXPECT_GT(john, 0);
  EXPECT_NE(john, mary);
  EXPECT_EQ(FindUserRecordNumber("john smith"), john);
  EXPECT_EQ(FindUserRecordNumber("NOBODY"), 0);
  EXPECT_EQ(UserName(Load(mary)), "MARY JONES");
  EXPECT_EQ(SecurityName(Load(mary)), "NORMAL");
}

TEST_F(UserDatabaseTest, DownloadStatisticsAndTheStoredTail) {
  OpenBoard();
  const int32_t ref = AddUser("JOHN SMITH");
  UserRecord before = Load(ref);
  PutI32(before.image, kUserDownloadKb, 100);
  // Two below the 16-bit limit, so that three more downloads pass it: 65534 + 3 = 65537, which
  // leaves 1 after the wrap. The alternative count, checked below, takes the same 3 without
  // wrapping.
  PutU16(before.image, kUserDownloadCount, 65534);
  PutI32(before.image, kUserUploadKb, 7);
  ASSERT_TRUE(UpdateUserRecord("JOHN SMITH", before));
  // Comes after the update above, so the 0xAB bytes exist only in the file. The statistics must be
  // added to the record as stored now; writing back an older copy would lose them.
  ChangeStoredTail(ref, 0xAB);  // another node's change since
  // The update above may have set bits of its own; clearing here leaves only those of
  // AddTransferStats.
  ClearStationOneSlot();

  AddTransferStats("JOHN SMITH", 2500, 3, 0, 0, TransferKind::Download);
  const UserRecord after = Load(ref);
  EXPECT_EQ(GetU16(after.image, kUserDownloadCount), 1) << "the 16-bit count wraps";
  EXPECT_EQ(GetI32(after.image, kUserDownloadCountAlt), 3);
  EXPECT_EQ(GetI32(after.image, kUserDownloadKb), 2600);
  EXPECT_EQ(GetI32(after.image, kUserDownloadKbAlt), 2500);
  EXPECT_EQ(GetI32(after.image, kUserUploadKb), 7);
  EXPECT_EQ(GetU16(after.image, kUserUploadCount), 0);
  for (std::size_t i = kUserTail; i < after.image.size(); ++i) {
    ASSERT_EQ(after.image[i], 0xAB) << "tail byte " << i;
  }
  // 0x1E masks bits 1 to 4, the four indexes; the data header bit is left out of the check.
  EXPECT_EQ(StationOneSlot() & 0x1E, 0) << "only counters changed: no index was touched";
  EXPECT_EQ(Trimmed(platform::RowText(17)), "User: JOHN SMITH");
  // Columns count from 1: the label "User: " fills 1 to 6 and the name starts at 7, so these two
  // cells check the colour of each part.
  EXPECT_EQ(platform::CellAt(17, 1).attribute, 11);
  EXPECT_EQ(platform::CellAt(17, 7).attribute, 15);
  EXPECT_EQ(Trimmed(platform::RowText(18)), "D/Load stats updated.");
  EXPECT_EQ(platform::CellAt(18, 1).attribute, 10);
  EXPECT_FALSE(Databases[kUserSlot].lockHeld);
}

TEST_F(UserDatabaseTest, UploadStatistics) {
  OpenBoard();
  const int32_t ref = AddUser("JOHN SMITH");
  AddTransferStats("JOHN SMITH", 300, 4, 0, 0, TransferKind::Upload);
  // The last file failed the scan: it is not counted as an upload.
  AddTransferStats("john smith", 50, 2, 1234, 1, TransferKind::Upload);
  const UserRecord after = Load(ref);
  // 4 from the first run, then 2 less the 1 failed file: 4 + 2 - 1 = 5. The kilobytes are not
  // reduced: 300 + 50 = 350.
  EXPECT_EQ(GetU16(after.image, kUserUploadCount), 5);
  EXPECT_EQ(GetI32(after.image, kUserUploadKb), 350);
  EXPECT_EQ(GetU16(after.image, kUserDownloadCount), 0);
  EXPECT_EQ(GetI32(after.image, kUserDownloadKb), 0);
  EXPECT_EQ(Trimmed(platform::RowText(15)), "User: JOHN SMITH");
  EXPECT_EQ(Trimmed(platform::RowText(16)), "U/Load stats updated.");
}

TEST_F(UserDatabaseTest, KilobyteTotalsNeverWrap) {
  OpenBoard();
  const int32_t ref = AddUser("JOHN SMITH");
  AddTransferStats("JOHN SMITH", 40000, 1, 0, 0, TransferKind::Upload);
  EXPECT_EQ(GetI32(Load(ref).image, kUserUploadKb), 40000) << "more than 32767 in one run";
  // 40000 + INT32_MAX does not fit in 32 signed bits, so the total has to stop at the maximum
  // instead of turning negative.
  AddTransferStats("JOHN SMITH", INT32_MAX, 1, 0, 0, TransferKind::Upload);
  EXPECT_EQ(GetI32(Load(ref).image, kUserUploadKb), INT32_MAX);
}

TEST_F(UserDatabaseTest, MissingCallerChangesNothing) {
  OpenBoard();
  const int32_t ref = AddUser("JOHN SMITH");
  const UserRecord before = Load(ref);
  AddTransferStats("NOBODY", 10, 1, 0, 0, TransferKind::Download);
  // substr counts from 0 and CellAt from 1, so offset 22 here and column 23 below are the same
  // place, the first letter of the message.
  EXPECT_EQ(platform::RowText(15).substr(22, 24), "No Such User In DataBase");
  EXPECT_EQ(platform::CellAt(15, 23).attribute, 15);
  EXPECT_EQ(Load(ref).image, before.image);
  EXPECT_FALSE(Databases[kUserSlot].lockHeld);
}

TEST_F(UserDatabaseTest, RenameMovesTheKeysButNeverOntoAnotherUser) {
  OpenBoard();
  const int32_t john = AddUser("JOHN SMITH", "NORMAL");
  AddUser("MARY JONES", "NORMAL");

  UserRecord renamed = Load(john);
  PutText(renamed.image, kUserName, kUserNameLength, "MARY JONES");
  // The new name already has an entry under another record, so the update is refused.
  EXPECT_FALSE(UpdateUserRecord("JOHN SMITH", renamed));
  // An old name that differs from the record's name only in case is a rename onto itself.
  PutText(renamed.image, kUserName, kUserNameLength, "JOHN SMITH");
  EXPECT_FALSE(UpdateUserRecord("john smith", renamed));
  EXPECT_FALSE(UpdateUserRecord("NOBODY", renamed)) << "old name not stored";

  ClearStationOneSlot();
  PutText(renamed.image, kUserName, kUserNameLength, "JOHN DOE");
  EXPECT_TRUE(UpdateUserRecord("JOHN SMITH", renamed));
  // 0x06 is bits 1 and 2. The name is part of both the name key and the level-and-name key, while
  // the user's number and alternative name stayed as they were.
  EXPECT_EQ(StationOneSlot() & 0x1E, 0x06) << "indexes 1 and 2 changed, 3 and 4 did not";
  // The record keeps its number through a rename; only its keys move.
  EXPECT_EQ(FindUserRecordNumber("JOHN DOE"), john);
  EXPECT_EQ(FindUserRecordNumber("JOHN SMITH"), 0);
  int32_t ref = 0;
  // Looks up index 2 directly with the key built from the new name, to show that its entry moved
  // along with that of index 1.
  RetryFindKey(*Databases[kUserSlot].handle, 2, ref, UserKey(renamed, 2));
  EXPECT_TRUE(engine::EngineStatus.Ok);
  EXPECT_EQ(ref, john);
}

TEST_F(UserDatabaseTest, AFailedWriteOfTheRecordIsFatal) {
  OpenBoard();
  AddUser("JOHN SMITH");
  // The statement runs in a child process, so the environment change and the armed write failure
  // never reach the parent or later tests. The child's screen is gone once it exits, so the
  // message is read from the dump file.
  EXPECT_EXIT(
      {
        setenv("TX_SCREEN_DUMP", dumpFile_.c_str(), 1);
        platform::FailNthCall(platform::FileCall::Write, 1, EACCES, true);
        AddTransferStats("JOHN SMITH", 1, 1, 0, 0, TransferKind::Download);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(DumpedRow20(), "* ERROR * Unable to update user record10140");
}

// Another node keeps the user database locked past every retry: the gate alone (the lookups still
// succeed) or the whole write lock (they meet it too). The change ends the program with the
// message of its failed step and writes nothing, never a record or key without the lock.
TEST_F(UserDatabaseTest, AChangeWhoseLockFailedWritesNothing) {
  // The expected message tells how far the change got: with 0 the record loads and the update
  // fails, with 251 the load itself already fails.
  struct Case {
    unsigned slotArea;
    std::string row20;
  };
  const Case cases[] = {
      {0, "* ERROR * Unable to update user record10375"},
      {251, "* ERROR * Unable to load user record10364"},
  };
  OpenBoard();
  AddUser("JOHN SMITH");
  for (const Case& c : cases) {
    // Taken before the lock and the child runs, so the comparisons below show any byte that a
    // failed change wrote.
    const std::vector<uint8_t> data = FileBytes(DatabaseName("ALLUSERS.DAT"));
    const std::vector<uint8_t> index = FileBytes(DatabaseName("ALLUSERS.IX"));
    LockHolder other(DatabaseName("ALLUSERS.DIA"), c.slotArea, 60000);
    // With TX_FATAL_STATUS=1 the stop says that the lock was not had: 75, try again later.
    for (const auto& [setting, status] : {std::pair{"0", 0}, std::pair{"1", 75}}) {
      // The setting is read again inside the child because the variable is set only there.
      EXPECT_EXIT(
          {
            setenv("TX_SCREEN_DUMP", dumpFile_.c_str(), 1);
            setenv("TX_FATAL_STATUS", setting, 1);
            frame::ReadFatalStatusSetting();
            AddTransferStats("JOHN SMITH", 1, 1, 0, 0, TransferKind::Download);
          },
          ::testing::ExitedWithCode(status), "");
      EXPECT_EQ(DumpedRow20(), c.row20);
      EXPECT_EQ(FileBytes(DatabaseName("ALLUSERS.DAT")), data) << c.slotArea;
      EXPECT_EQ(FileBytes(DatabaseName("ALLUSERS.IX")), index) << c.slotArea;
    }
  }
}

// UpdateUserRecord is called with the lock already held. It must not release it on return, or the
// rest of the outer change would run unprotected; only the outer UnlockDatabase gives it up.
TEST_F(UserDatabaseTest, AnInnerUpdateLeavesTheLockToTheOuterChange) {
  OpenBoard();
  const int32_t ref = AddUser("JOHN SMITH");
  ASSERT_TRUE(LockDatabase(kUserSlot));
  UserRecord user = Load(ref);
  PutI32(user.image, kUserUploadKb, 9);
  EXPECT_TRUE(UpdateUserRecord("JOHN SMITH", user));
  EXPECT_TRUE(Databases[kUserSlot].lockHeld);
  UnlockDatabase(kUserSlot);
  EXPECT_EQ(GetI32(Load(ref).image, kUserUploadKb), 9);
}

}  // namespace
}  // namespace tx::bbsdb
