// txdb exec as the sysop (or a script) drives it: several sessions at once, each its own
// station under a file-sharing network, reaching the database through the multi-user layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/exec_session.h"
#include "tests/engine/file_bytes.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace tx::engine {
namespace {

// Two digits spell one byte, so Hex(32, '1') is 64 characters standing for 32 bytes of 0x11.
std::string Hex(size_t length, char digit) { return std::string(2 * length, digit); }

TEST(TxdbExec, StationsShareOneDatabaseThroughTheMultiUserLayer) {
  tx::testing::TempDir dir;
  std::string db = dir / "SHARED";
  ExecSession a({"exec", db, "--net", "2", "--station", "1"});
  ExecSession b({"exec", db, "--net", "2", "--station", "2"});
  ASSERT_EQ(a.Ask("create 32 4u"), "ok");
  ASSERT_EQ(a.Ask("lock"), "ok");
  EXPECT_EQ(a.Ask("addrec " + Hex(32, '1')), "ok 1");
  EXPECT_EQ(a.Ask("addkey 1 1 41414141"), "ok");
  EXPECT_EQ(b.Ask("open"), "err 10355") << "the writer holds the gate";
  EXPECT_EQ(a.Ask("unlock"), "ok");
  EXPECT_EQ(b.Ask("open"), "ok");
  EXPECT_EQ(b.Ask("findkey 1 41414141"), "ok 1");
  EXPECT_EQ(b.Ask("lock"), "ok");
  // Station 2 holds the lock now, so station 1 is refused the lock with 10330 and even a plain
  // read with 10363.
  EXPECT_EQ(a.Ask("lock"), "err 10330");
  EXPECT_EQ(a.Ask("getrec 1"), "err 10363");
  // 300 bytes of 32-byte records: 26 in the base record, 11 continuation records stored first.
  std::string long1 = Hex(300, 'A');
  // Record 1 is taken, so the 11 continuation records get 2 to 12 and the base record gets 13.
  // Each continuation carries 25 bytes: 300 - 26 = 274 needs ten full ones and one of 24.
  EXPECT_EQ(b.Ask("addvar " + long1), "ok 13");
  EXPECT_EQ(b.Ask("unlock"), "ok");
  EXPECT_EQ(a.Ask("getvar 13"), "ok " + long1);
  std::string long2 = Hex(120, 'B');
  EXPECT_EQ(a.Ask("putvar 13 " + long2), "err 10376") << "a change needs the lock";
  EXPECT_EQ(a.Ask("lock"), "ok");
  // The 120 bytes fit the base record and four continuation records (26 + 25 + 25 + 25 + 19). The
  // chain shrinks but the base keeps number 13, so station 2 can go on asking for 13.
  EXPECT_EQ(a.Ask("putvar 13 " + long2), "ok");
  EXPECT_EQ(a.Ask("unlock"), "ok");
  EXPECT_EQ(b.Ask("getvar 13"), "ok " + long2) << "station 2 sees the new chain";
  // Both sessions had lines refused (the conflicts above): exit status 2.
  EXPECT_EQ(a.Finish(), 2);
  EXPECT_EQ(b.Finish(), 2);

  ExecSession journaled({"exec", db, "--net", "2", "--station", "3", "--journal"});
  EXPECT_EQ(journaled.Ask("open"), "ok");
  EXPECT_EQ(journaled.Ask("lock"), "ok");
  // Read from outside while the session still holds its lock. Three bytes come before the 251 slot
  // bytes, so index 3 + k below is slot byte k.
  std::vector<uint8_t> locked = FileBytes(db + ".DIA");
  ASSERT_EQ(locked.size(), 3u + 251u) << "the lock leaves the end mark and the slots";
  EXPECT_EQ(journaled.Ask("addkey 1 13 42424242"), "ok");
  std::vector<uint8_t> changed = FileBytes(db + ".DIA");
  ASSERT_EQ(changed.size(), 3u + 251u)
      << "a completed change writes the end mark and the news over its journal";
  EXPECT_EQ(changed[1], 0xD0);
  EXPECT_EQ(changed[3 + 1], 0xFF) << "everything changed";
  EXPECT_EQ(journaled.Ask("unlock"), "ok");
  std::vector<uint8_t> dialog = FileBytes(db + ".DIA");
  ASSERT_EQ(dialog.size(), 3u + 251u);
  EXPECT_EQ(dialog[3 + 3], 0);
  EXPECT_EQ(dialog[3 + 1], 0xFF) << "a journaled unlock tells everyone that everything changed";
  // No line of this session was refused, so it ends with 0 where the two earlier ones ended with
  // 2.
  EXPECT_EQ(journaled.Finish(), 0);

  // A separate run checks the database once all three sessions have finished; its output is shown
  // only if it fails.
  tx::testing::ProgramRun check;
  check.program = std::string(TX_BIN_DIR) + "/txdb";
  check.arguments = {"check", db};
  tx::testing::ProgramResult result = tx::testing::RunProgram(check);
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
}

}  // namespace
}  // namespace tx::engine
