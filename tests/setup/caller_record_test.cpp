// The caller's record and rights as the set-up programs load them: a known caller, one the user
// database does not know, and a lookup or read that fails.
#include "setup/caller_record.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "bbsdb/connection.h"
#include "engine/status.h"
#include "frame/board_files.h"
#include "tests/bbsdb/board_fixture.h"
#include "tests/bbsdb/lock_holder.h"
#include "tests/support/binary_file.h"

namespace tx::setup {
namespace {

class CallerRecordTest : public bbsdb::BoardTest {
 protected:
  void SetUp() override {
    bbsdb::BoardTest::SetUp();
    std::vector<uint8_t> levels;
    for (const char* name : {"NEW", "MEMBER"}) {
      frame::SecLevelRecord level;
      level.levelName = name;
      frame::AddAreaToSet(level.uploadAreas, 3);
      frame::AddAreaToSet(level.accessAreas, 3);
      if (std::string(name) == "MEMBER") frame::AddAreaToSet(level.uploadAreas, 7);
      const auto bytes = frame::EncodeSecLevel(level);
      levels.insert(levels.end(), bytes.begin(), bytes.end());
    }
    ASSERT_TRUE(testing::WriteBinaryFile(dir_ / "SECLEVEL.DAT", levels));
    OpenBoard();
    AddUser("Alice Caller", "MEMBER");
  }
  void Load(const std::string& callerName) {
    frame::NodeInfo.callerName = callerName;
    LoadCallerRecord();
  }
};

TEST_F(CallerRecordTest, AKnownCallerGetsHisLevelsRights) {
  Load("Alice Caller");
  EXPECT_TRUE(CallerKnown);
  EXPECT_EQ(bbsdb::UserName(CallerRecord), "Alice Caller");
  EXPECT_EQ(frame::SecLevel.levelName, "MEMBER");
  EXPECT_TRUE(frame::AreaInSet(frame::SecLevel.uploadAreas, 7));
}

TEST_F(CallerRecordTest, ACallerNotInTheDatabaseHasNoRights) {
  Load("Nobody Known");
  EXPECT_FALSE(CallerKnown);
  // The last level of SECLEVEL.DAT would be in effect by the letter of the lookup; an unknown
  // caller gets none of its rights, and no record stands for his.
  for (uint16_t area = 0; area < 2000; ++area) {
    EXPECT_FALSE(frame::AreaInSet(frame::SecLevel.uploadAreas, area)) << area;
    EXPECT_FALSE(frame::AreaInSet(frame::SecLevel.accessAreas, area)) << area;
  }
  // "Not found" is an answer, not a failure: a later message shows no engine error.
  EXPECT_TRUE(engine::EngineStatus.Ok);
  EXPECT_EQ(engine::EngineStatus.ErrorCode, 0);
}

TEST_F(CallerRecordTest, ALookupOrReadThatFailsEndsTheProgram) {
  // Another node keeps the whole user database locked past every retry: the lookup fails.
  {
    bbsdb::LockHolder other(DatabaseName("ALLUSERS.DIA"), 251, 60000);
    EXPECT_EXIT(
        {
          setenv("TX_SCREEN_DUMP", dumpFile_.c_str(), 1);
          Load("Alice Caller");
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(DumpedRow20(), "* ERROR * Unable to load user record10364");
  }
  // The record itself cannot be read.
  EXPECT_EXIT(
      {
        setenv("TX_SCREEN_DUMP", dumpFile_.c_str(), 1);
        FailReadsOf(bbsdb::Databases[bbsdb::kUserSlot].handle->DataFile.Handle, EIO);
        Load("Alice Caller");
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(DumpedRow20().substr(0, 36), "* ERROR * Unable to load user record");
}

}  // namespace
}  // namespace tx::setup
