// Journaled changes between stations as a board's nodes make them: each station a `txdb exec`
// process under a file-sharing network, killed or given I/O errors through its file seam
// between two of its lines (exec_station.cpp). What one station's unlock answered ok, every
// other station sees, whatever became of the station that came next.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/exec_session.h"
#include "tests/engine/node_workers.h"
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


// The stations' own account of their changes (change_station.cpp): per id, the last change
// logged ok, and the ids whose last change was only tried (its outcome unknown).
struct StationLogs {
  std::map<int32_t, std::string> done;
  std::set<int32_t> unknown;
};

StationLogs ReadLogs(const std::string& dir) {
  StationLogs logs;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path());
    std::string word, op;
    int32_t id = 0;
    while (in >> word >> op >> id) {
      if (word == "ok") {
        logs.done[id] = op;
        logs.unknown.erase(id);
      } else {
        logs.unknown.insert(id);
      }
    }
  }
  return logs;
}

// Index I's entries whose first letter is one of `letters`: id -> record number. An id met
// twice is a change kept in part (a rename with both its keys).
std::map<int32_t, int32_t> KeysOf(const std::string& db, int index, const std::string& letters) {
  std::istringstream lines(Txdb({"keys", db, std::to_string(index)}).standardOutput);
  std::map<int32_t, int32_t> keys;
  for (std::string n, hex; lines >> n >> hex;) {
    const char letter = static_cast<char>(std::stoi(hex.substr(0, 2), nullptr, 16));
    if (letters.find(letter) == std::string::npos) continue;
    std::string digits;
    for (size_t i = 2; i < 18; i += 2) {
      digits += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    EXPECT_TRUE(keys.emplace(std::stoi(digits), std::stoi(n)).second)
        << "index " << index << " holds two keys of " << digits;
  }
  return keys;
}

// Every change a station's unlock answered ok for is there, none is there in part, and the rest
// (killed, failed, refused) are there whole or not at all.
void ExpectEveryCommittedChangeWhole(const std::string& db, const std::string& logDir) {
  {
    ExecSession opener = Station(db, 8);  // replays what a killed station left
    ASSERT_EQ(opener.Ask("open"), "ok");
    ASSERT_EQ(opener.Ask("close"), "ok");
  }
  tx::testing::ProgramResult check = Txdb({"check", db});
  ASSERT_EQ(check.exitStatus, 0) << check.standardOutput << check.standardError;
  std::map<int32_t, int32_t> records;  // id -> record number
  std::istringstream lines(Txdb({"records", db}).standardOutput);
  for (std::string n, hex; lines >> n >> hex;) {
    int32_t id = static_cast<int32_t>(std::stoul(hex.substr(6, 2) + hex.substr(4, 2) +
                                                 hex.substr(2, 2) + hex.substr(0, 2), nullptr, 16));
    if (id == 0) continue;  // the board's first record
    EXPECT_FALSE(records.contains(id)) << "record " << id << " twice";
    records[id] = std::stoi(n);
  }
  const std::map<int32_t, int32_t> r = KeysOf(db, 1, "R"), s = KeysOf(db, 2, "ST");
  EXPECT_EQ(r, records) << "index 1 and the records differ: a change kept in part";
  EXPECT_EQ(s, records) << "index 2 and the records differ: a change kept in part";
  const StationLogs logs = ReadLogs(logDir);
  for (const auto& [id, op] : logs.done) {
    if (logs.unknown.contains(id)) continue;
    EXPECT_EQ(records.contains(id), op != "del") << "the committed " << op << " of " << id;
  }
}

pid_t StartChangeStation(const std::string& db, const std::string& logs, int station, int seed,
                         int changes) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string program = std::string(TX_BIN_DIR) + "/../tests/change_station";
    execl(program.c_str(), program.c_str(), db.c_str(), logs.c_str(),
          std::to_string(station).c_str(), std::to_string(seed).c_str(),
          std::to_string(changes).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Runs the stations at once; one that is killed starts again at once (reopening the database
// after its own kill), up to `restarts` times. Returns the exit statuses and counts the kills.
std::vector<int> RunChangeStations(const std::string& db, const std::string& logs, int round,
                                   int stations, int changes, int restarts, int& kills) {
  std::map<pid_t, int> running;  // pid -> station
  std::map<int, int> started;
  for (int station = 1; station <= stations; ++station) {
    running[StartChangeStation(db, logs, station, round * 100 + station, changes)] = station;
    started[station] = 1;
  }
  std::vector<int> statuses;
  while (!running.empty()) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    auto found = running.find(pid);
    if (found == running.end()) continue;
    const int station = found->second;
    running.erase(found);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
      kills += 1;
      if (started[station]++ <= restarts) {
        const int seed = round * 100 + station + 10000 * started[station];
        running[StartChangeStation(db, logs, station, seed, changes)] = station;
        continue;
      }
    }
    statuses.push_back(ExitStatusOf(status));
  }
  return statuses;
}

// Three stations make combined changes at once (records with a key in each index, added and
// deleted), killed at random writes and commits and given I/O errors inside their changes and
// their unlocks; each round ends with every station's process gone and the database reopened.
TEST(JournalStations, RandomCombinedChangesOfKilledAndFailingStationsKeepEveryCommittedOne) {
  tx::testing::TempDir dir;
  std::string db = dir / "BOARD";
  std::string logs = dir / "logs";
  std::filesystem::create_directory(logs);
  {
    ExecSession maker = Station(db, 9);
    ASSERT_EQ(maker.Ask("create 32 30u 30u"), "ok");
    ASSERT_EQ(maker.Ask("lock"), "ok");
    ASSERT_EQ(maker.Ask("addrec " + std::string(64, '0')), "ok 1");
    for (int k = 0; k < 200; ++k) {
      std::string name = KeyName(k);
      name.insert(0, 1, 'P');  // apart from the stations' keys
      ASSERT_EQ(maker.Ask("addkey 1 1 " + Key(name)), "ok");
    }
    ASSERT_EQ(maker.Ask("unlock"), "ok");
    ASSERT_EQ(maker.Ask("close"), "ok");
  }
  int kills = 0;
  for (int round = 1; round <= 32; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int status : RunChangeStations(db, logs, round, 3, 12, 4, kills)) {
      EXPECT_TRUE(status == 0 || status == 128 + SIGKILL) << "station exit " << status;
    }
    ExpectEveryCommittedChangeWhole(db, logs);
    if (HasFailure()) return;
  }
  EXPECT_GT(kills, 0);
  EXPECT_GT(ReadLogs(logs).done.size(), 20u);
}

}  // namespace
}  // namespace tx::engine
