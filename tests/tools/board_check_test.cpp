// txdb check on the board's databases: beyond the tree shapes and free chains, every key is the
// key its record gives under the board's layout, and the check names the record and the index
// that differ. Each case damages a good pair of databases and names the line check must print.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "bbsdb/file_db.h"
#include "bbsdb/user_db.h"
#include "tests/engine/file_bytes.h"
#include "tests/tools/board_databases.h"

namespace tx::txdb {
namespace {

using engine::LE32;
using engine::PatchFile;

class BoardCheckTest : public BoardDatabasesTest {
 protected:
  void SetUp() override {
    BoardDatabasesTest::SetUp();
    BuildBoardDatabases();
    KeepGoodCopy();
  }
};

struct CheckCase {
  const char* what;
  bool files;  // ALLFILES, else ALLUSERS
  // Damages the databases; returns the line check must print (with the record numbers).
  std::function<std::string(BoardCheckTest&)> damage;
};

TEST_F(BoardCheckTest, NamesTheRecordAndTheIndexThatDiffer) {
  const std::vector<CheckCase> cases = {
      {"a key changed in place, still in order", false,
       [](BoardCheckTest& t) {
         int32_t n = t.UserNumber(2);
         t.ChangeEntry(t.Users(), 3, n, bbsdb::WordKey(2), bbsdb::WordKey(99));
         return "index 3: record " + std::to_string(n) + "'s entry holds 0063, its record gives 0002";
       }},
      {"a missing key", false,
       [](BoardCheckTest& t) {
         int32_t n = t.UserNumber(5);
         t.ChangeEntry(t.Users(), 1, n, bbsdb::UserNameKey(UserName(5)), "");
         return "index 1: record " + std::to_string(n) + " has no entry for its key";
       }},
      {"an entry its record does not give", false,
       [](BoardCheckTest& t) {
         int32_t n = t.UserNumber(2);  // a user without a second name
         t.ChangeEntry(t.Users(), 4, n, "", bbsdb::UserNameKey("NOBODY"));
         return "for record " + std::to_string(n) + ", a key its record does not give";
       }},
      {"free records off the free chain", false,
       [](BoardCheckTest& t) {
         PatchFile(t.Users() + ".DAT", 0, LE32(-1));
         PatchFile(t.Users() + ".DAT", 4, LE32(0));
         return std::string("data file: record 1 is free but not on the free chain");  // user 1's
       }},
      {"a record the layout cannot read", false,
       [](BoardCheckTest& t) {
         int32_t n = t.UserNumber(6);
         PatchFile(t.Users() + ".DAT", 910L * n, LE32(0x12345678));
         return "record " + std::to_string(n) + ": cannot be read as the layout says: "
                "recordStatus 305419896 is neither 0 (in use) nor a free-chain link";
       }},
      {"a keyword key changed in place", true,
       [](BoardCheckTest& t) {
         int32_t n = t.FileNumber(2);
         t.ChangeEntry(t.Files(), 6, n, bbsdb::KeywordKey("KW2"), bbsdb::KeywordKey("KX2"));
         return "index 6: record " + std::to_string(n) + "'s entry holds";
       }},
      {"a continuation chain broken", true,
       [](BoardCheckTest& t) {
         int32_t n = t.FileNumber(3);  // 900 bytes of attachment
         int32_t next = engine::ReadLE32(engine::FileBytes(t.Files() + ".DAT"), 297 * n + 293);
         PatchFile(t.Files() + ".DAT", 297L * next, {0});
         return "record " + std::to_string(n) + ": cannot be read as the layout says: a file "
                "record, but its chain reaches record " + std::to_string(next) + ", no continuation";
       }},
  };
  for (const CheckCase& c : cases) {
    PutGoodCopyBack();
    std::string expected = c.damage(*this);
    testing::ProgramResult check = Txdb({"check", c.files ? Files() : Users()});
    EXPECT_EQ(check.exitStatus, 1) << c.what << "\n" << check.standardOutput;
    EXPECT_NE(check.standardOutput.find(expected), std::string::npos)
        << c.what << ": expected\n  " << expected << "\nin\n" << check.standardOutput;
  }
}

// A journaled append that was rolled back leaves its record past HighestNumber, where the next
// append writes over it: a copy of a file record there (its keys in no index) is no damage.
TEST_F(BoardCheckTest, ARecordPastTheHighestNumberIsInUseByNobody) {
  const int32_t n = FileNumber(2);
  const std::vector<uint8_t> data = engine::FileBytes(Files() + ".DAT");
  std::ofstream(Files() + ".DAT", std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(data.data()) + 297L * n, 297);
  testing::ProgramResult check = Txdb({"check", Files()});
  EXPECT_EQ(check.exitStatus, 0) << check.standardOutput;
  EXPECT_EQ(check.standardOutput, "no damage found\n");
}

}  // namespace
}  // namespace tx::txdb
