// Journaled changes between stations as a board's nodes make them: each station a `txdb exec`
// process under a file-sharing network, killed or given I/O errors through its file seam
// between two of its lines (exec_station.cpp). What one station's unlock answered ok, every
// other station sees, whatever became of the station that came next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/exec_session.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace tx::engine {
namespace {

constexpr const char* kNoAnswer = "(no answer)";

ExecSession Station(const std::string& db, int station) {
  return ExecSession({db, "--net", "2", "--station", std::to_string(station), "--journal"},
                     std::string(TX_BIN_DIR) + "/../tests/exec_station");
}

std::string HexOf(const std::string& text) {
  std::string hex;
  for (unsigned char c : text) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", c);
    hex += pair;
  }
  return hex;
}

// A key of 30 bytes: the name, then dashes.
std::string Key(const std::string& name) { return HexOf(name + std::string(30 - name.size(), '-')); }

std::string KeyName(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "KEY%05d", k);
  return name;
}

tx::testing::ProgramResult Txdb(std::vector<std::string> arguments) {
  tx::testing::ProgramRun run;
  run.program = std::string(TX_BIN_DIR) + "/txdb";
  run.arguments = std::move(arguments);
  return tx::testing::RunProgram(run);
}

// Once a station has opened the database (replaying what a killed one left), txdb check finds
// no damage and index 1 holds exactly `keys` (by name).
void ExpectKeys(const std::string& db, const std::vector<std::string>& keys) {
  {
    ExecSession opener = Station(db, 8);
    EXPECT_EQ(opener.Ask("open"), "ok");
    EXPECT_EQ(opener.Ask("close"), "ok");
  }
  tx::testing::ProgramResult check = Txdb({"check", db});
  EXPECT_EQ(check.exitStatus, 0) << check.standardOutput << check.standardError;
  tx::testing::ProgramResult listed = Txdb({"keys", db, "1"});
  std::istringstream lines(listed.standardOutput);
  std::vector<std::string> found;
  for (std::string n, hex; lines >> n >> hex;) found.push_back(hex);
  std::vector<std::string> expected;
  for (const std::string& name : keys) expected.push_back(Key(name));
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> missing, extra;
  std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(),
                      std::back_inserter(missing));
  std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  EXPECT_TRUE(missing.empty()) << missing.size() << " keys lost, the first " << missing.front();
  EXPECT_TRUE(extra.empty()) << extra.size() << " keys too many, the first " << extra.front();
}

// Record 1, and keys KEY00000 upwards to it in index 1 (30-byte keys, unique).
std::vector<std::string> BuildBoard(const std::string& db, int keys) {
  ExecSession maker = Station(db, 9);
  EXPECT_EQ(maker.Ask("create 32 30u"), "ok");
  EXPECT_EQ(maker.Ask("lock"), "ok");
  EXPECT_EQ(maker.Ask("addrec " + std::string(64, '0')), "ok 1");
  std::vector<std::string> names;
  for (int k = 0; k < keys; ++k) {
    names.push_back(KeyName(k));
    EXPECT_EQ(maker.Ask("addkey 1 1 " + Key(names.back())), "ok");
  }
  EXPECT_EQ(maker.Ask("unlock"), "ok");
  EXPECT_EQ(maker.Ask("close"), "ok");
  return names;
}

// Station 1 has the index cached; station 2 adds a key and unlocks, so station 1's slot has
// news; station 3 is killed inside its own change, at each of its commits in turn. Station 1
// must still see station 2's key, and keep it through a change of its own.
TEST(JournalStations, AStationKilledInItsChangeCostsNoOtherStationACommittedKey) {
  for (int killAt = 1; killAt <= 6; ++killAt) {
    SCOPED_TRACE("station 3 killed at its commit " + std::to_string(killAt));
    tx::testing::TempDir dir;
    std::string db = dir / "BOARD";
    std::vector<std::string> keys = BuildBoard(db, 300);

    ExecSession one = Station(db, 1);
    ASSERT_EQ(one.Ask("open"), "ok");
    ASSERT_EQ(one.Ask("findkey 1 " + Key("KEY00150")), "ok 1");
    {
      ExecSession two = Station(db, 2);
      ASSERT_EQ(two.Ask("open"), "ok");
      ASSERT_EQ(two.Ask("lock"), "ok");
      ASSERT_EQ(two.Ask("addkey 1 1 " + Key("KEY00150a")), "ok");
      ASSERT_EQ(two.Ask("unlock"), "ok");
      keys.push_back("KEY00150a");
    }
    bool killed = false;
    {
      ExecSession three = Station(db, 3);
      ASSERT_EQ(three.Ask("open"), "ok");
      ASSERT_EQ(three.Ask("lock"), "ok");
      three.Tell("!die commit " + std::to_string(killAt));
      std::string added = three.Ask("addkey 1 1 " + Key("KEY00299z"));
      std::string unlocked = added == kNoAnswer ? kNoAnswer : three.Ask("unlock");
      killed = unlocked == kNoAnswer;
      if (!killed) {
        ASSERT_EQ(added, "ok");
        ASSERT_EQ(unlocked, "ok");
        keys.push_back("KEY00299z");
      }
    }
    if (!killed) break;  // past the change's last commit
    EXPECT_EQ(one.Ask("findkey 1 " + Key("KEY00150a")), "ok 1");
    EXPECT_EQ(one.Ask("lock"), "ok");
    EXPECT_EQ(one.Ask("addkey 1 1 " + Key("KEY00151a")), "ok");
    EXPECT_EQ(one.Ask("unlock"), "ok");
    keys.push_back("KEY00151a");
    EXPECT_EQ(one.Ask("findkey 1 " + Key("KEY00150a")), "ok 1");
    EXPECT_EQ(one.Ask("close"), "ok");
    one.Finish();
    // The killed change is there whole or not at all: station 3 died before it could know.
    tx::testing::ProgramResult listed = Txdb({"keys", db, "1"});
    if (listed.standardOutput.find(Key("KEY00299z")) != std::string::npos) {
      keys.push_back("KEY00299z");
    }
    ExpectKeys(db, keys);
  }
}

// An unlock that fails late keeps the write lock; the change after it, failing or killed at an
// index write, must still be undone whole.
TEST(JournalStations, AChangeAfterAFailedUnlockIsUndoneWhole) {
  struct Case {
    const char* unlockFault;  // the fault inside the unlock that fails
    const char* changeFault;  // the fault of the change after it
  };
  const Case cases[] = {
      {"!fail commit 1 BOARD.DIA", "!fail write 1 BOARD.IX"},
      {"!fail commit 1 BOARD.DIA", "!fail write 2 BOARD.IX"},
      {"!fail commit 1 BOARD.DIA", "!fail write 3 BOARD.IX"},
      {"!fail commit 2 BOARD.DIA", "!fail write 3 BOARD.IX"},
      {"!fail commit 3 BOARD.DIA", "!fail write 4 BOARD.IX"},
      {"!fail commit 1 BOARD.DIA", "!die write 2 BOARD.IX"},
      {"!fail commit 2 BOARD.DIA", "!die write 2 BOARD.IX"},
      {"!fail commit 3 BOARD.DIA", "!die write 3 BOARD.IX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.unlockFault) + ", then " + c.changeFault);
    tx::testing::TempDir dir;
    std::string db = dir / "BOARD";
    std::vector<std::string> keys = BuildBoard(db, 62);
    ExecSession station = Station(db, 1);
    ASSERT_EQ(station.Ask("open"), "ok");
    ASSERT_EQ(station.Ask("lock"), "ok");
    ASSERT_EQ(station.Ask("putrec 1 " + std::string(64, '1')), "ok");
    ASSERT_EQ(station.Ask("addkey 1 1 " + Key("KEY00100")), "ok");
    ASSERT_EQ(station.Ask("delkey 1 1 " + Key("KEY00100")), "ok");
    station.Tell(c.unlockFault);
    std::string unlocked = station.Ask("unlock");
    station.Tell("!clear");
    if (unlocked == "ok") {
      ASSERT_EQ(station.Ask("lock"), "ok");
    } else {
      EXPECT_EQ(unlocked.rfind("err ", 0), 0u) << unlocked;
    }
    // The 63rd key splits the root.
    station.Tell(c.changeFault);
    std::string added = station.Ask("addkey 1 1 " + Key("KEY00200"));
    std::string last = added == kNoAnswer ? kNoAnswer : station.Ask("unlock");
    SCOPED_TRACE("answers: " + unlocked + ", " + added + ", " + last);
    station.Tell("!clear");
    if (last != kNoAnswer) {
      EXPECT_EQ(station.Ask("close"), "ok");
    }
    station.Finish();
    if (added == "ok" && last == "ok") {
      keys.push_back("KEY00200");
    } else if (added == "ok" && last != kNoAnswer &&
               Txdb({"keys", db, "1"}).standardOutput.find(Key("KEY00200")) != std::string::npos) {
      keys.push_back("KEY00200");  // a change of its own, committed before the unlock failed
    }
    ExpectKeys(db, keys);
  }
}

}  // namespace
}  // namespace tx::engine
