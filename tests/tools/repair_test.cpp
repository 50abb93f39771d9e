// txdb repair on the board's databases: each damage check recognises is mended (check clean, every
// record found by every key through the board's lookups, the old files kept beside), a healthy
// database keeps every record byte, a node's lock is waited for or refused, and bad input or a
// failing disk never leaves a half-repaired database behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>

#include "bbsdb/connection.h"
#include "bbsdb/file_db.h"
#include "bbsdb/record_fields.h"
#include "bbsdb/user_db.h"
#include "engine/data_file.h"
#include "engine/multi_user.h"
#include "engine/status.h"
#include "platform/files.h"
#include "tests/bbsdb/lock_holder.h"
#include "tests/engine/file_bytes.h"
#include "tests/support/binary_file.h"
#include "tests/tools/board_databases.h"
#include "tests/tools/damage.h"
#include "tools/txdb/repair.h"

namespace tx::txdb {
namespace {

namespace fs = std::filesystem;
using engine::FileBytes;
using engine::LE32;
using engine::PatchFile;
using FileImages = std::map<std::string, std::vector<uint8_t>>;

class RepairTest : public BoardDatabasesTest {
 public:
  void SetUp() override {
    BoardDatabasesTest::SetUp();
    BuildBoardDatabases();
    KeepGoodCopy();
  }

  FileImages Images(const std::string& database) {
    FileImages images;
    for (const char* extension : {".DAT", ".IX", ".DIA"}) {
      images[database + extension] = FileBytes(database + extension);
    }
    return images;
  }

  void ExpectUnchanged(const FileImages& before, const std::string& what) {
    for (const auto& [name, bytes] : before) {
      EXPECT_TRUE(FileBytes(name) == bytes) << what << ": " << name << " changed";
    }
    EXPECT_EQ(Copies().size(), 0u) << what;
  }

  // The copies repairs left in the board's directory.
  std::vector<std::string> Copies() {
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      if (entry.path().string().find(".BAK") != std::string::npos) {
        copies.push_back(entry.path().string());
      }
    }
    return copies;
  }

  void RemoveCopies() {
    for (const std::string& copy : Copies()) fs::remove(copy);
  }

  // The copies of the first repair hold the files as they were before it.
  void ExpectCopiesOf(const FileImages& before, const std::string& what) {
    for (const auto& [name, bytes] : before) {
      EXPECT_TRUE(fs::exists(name + ".BAK1")) << what << ": no copy of " << name;
      EXPECT_TRUE(FileBytes(name + ".BAK1") == bytes) << what << ": the copy of " << name;
    }
  }

  uint8_t InUseByte(const std::string& database) { return FileBytes(database + ".DAT")[20]; }

  // A database of neither board layout, OTHER in the board's directory.
  void CreateOtherDatabase() {
    StartBoard();
    engine::RecordFile* f = nullptr;
    engine::KeyInfoTable keys{{{4, 0}, {12, 1}}};
    engine::CreateFileSet(f, DatabaseName("OTHER"), 40, 2, keys);
    engine::CloseFileSet(f);
    CloseBoard();
  }

  std::string Other() const { return DatabaseName("OTHER"); }

  // What a repair makes on the side: its scratch set and copies not yet whole.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      std::string name = entry.path().filename().string();
      if (name.find("$.") != std::string::npos || name.ends_with(".TMP")) found.push_back(name);
    }
    return found;
  }

  // The file writes a repair of the file database makes, counted on a repair of its own.
  uint64_t WritesOfARepair() {
    PutGoodCopyBack();
    ::testing::internal::CaptureStdout();
    const uint64_t start = platform::FileCallCount(platform::FileCall::Write);
    EXPECT_EQ(Repair(Files(), {}), 0);
    const uint64_t writes = platform::FileCallCount(platform::FileCall::Write) - start;
    ::testing::internal::GetCapturedStdout();
    RemoveCopies();
    return writes;
  }

  struct SignalledRepair {
    int exitStatus = -1;
    int signal = 0;
    std::string errors;
  };

  // A repair of the file database in a process of its own that sends itself `signal` inside
  // its n-th file write (the write then goes ahead).
  SignalledRepair RepairSignalledAt(uint64_t n, int signal) {
    const std::string errors = (dir_.path() / "repair.err").string();
    pid_t child = fork();
    if (child == 0) {
      int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int out = open("/dev/null", O_WRONLY);
      dup2(err, 2);
      dup2(out, 1);
      static struct {
        uint64_t left;
        int signal;
      } trigger;
      trigger = {n, signal};
      platform::SetFaultHook({[](void*, platform::FileCall call, platform::FileHandle) {
                                if (call == platform::FileCall::Write && --trigger.left == 0) {
                                  kill(getpid(), trigger.signal);
                                }
                                return platform::FaultAnswer{};
                              },
                              nullptr});
      _exit(Repair(Files(), {}));
    }
    int status = 0;
    waitpid(child, &status, 0);
    SignalledRepair run;
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.errors = testing::ReadBinaryFile(errors);
    fs::remove(errors);
    return run;
  }

  static std::string SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
  }
};

struct DamageCase {
  const char* what;
  bool seeded;  // the damage draws from the generator: a few seeds
  // Damages the database; returns the record it freed, 0 when none.
  std::function<int32_t(RepairTest&, const std::string& database, std::mt19937& rng)> damage;
};

// Applies a damage of damage.h to the database's data and index files.
template <typename Damage>
void OnBytes(const std::string& database, Damage damage) {
  testing::Bytes dat = FileBytes(database + ".DAT"), ix = FileBytes(database + ".IX");
  testing::DamageLayout layout = testing::ReadDamageLayout(dat, ix);
  damage(layout, dat, ix);
  ASSERT_TRUE(testing::WriteBinaryFile(database + ".DAT", dat));
  ASSERT_TRUE(testing::WriteBinaryFile(database + ".IX", ix));
}

// A record in use of the database and its key in index 1.
int32_t SomeRecord(RepairTest& t, const std::string& database, std::string& key) {
  bool users = database == t.Users();
  key = users ? bbsdb::UserNameKey(RepairTest::UserName(8)) : bbsdb::FileNameKey(RepairTest::FileName(8));
  return users ? t.UserNumber(8) : t.FileNumber(8);
}

const std::vector<DamageCase>& DamageCases() {
  using testing::DamageLayout;
  using testing::Bytes;
  static const std::vector<DamageCase> cases = {
      {"a free chain that loops", true,
       [](RepairTest&, const std::string& db, std::mt19937& rng) {
         OnBytes(db, [&](DamageLayout& l, Bytes& dat, Bytes& ix) { DamageFreeChainLoop(l, rng, dat, ix); });
         return 0;
       }},
      {"a count that is wrong", true,
       [](RepairTest&, const std::string& db, std::mt19937& rng) {
         OnBytes(db, [&](DamageLayout& l, Bytes& dat, Bytes& ix) { DamageWrongCount(l, rng, dat, ix); });
         return 0;
       }},
      {"lost pages", true,
       [](RepairTest&, const std::string& db, std::mt19937& rng) {
         OnBytes(db, [&](DamageLayout& l, Bytes&, Bytes& ix) { DamageLostPages(l, rng, ix); });
         return 0;
       }},
      {"keys out of order", true,
       [](RepairTest&, const std::string& db, std::mt19937& rng) {
         OnBytes(db, [&](DamageLayout& l, Bytes&, Bytes& ix) { DamageKeyOrder(l, rng, ix); });
         return 0;
       }},
      {"a child pointer into its own path", true,
       [](RepairTest&, const std::string& db, std::mt19937& rng) {
         OnBytes(db, [&](DamageLayout& l, Bytes&, Bytes& ix) { DamageChildLoop(l, rng, ix); });
         return 0;
       }},
      {"a key pointing at a free record", false,
       [](RepairTest& t, const std::string& db, std::mt19937&) {
         std::string key;
         int32_t n = SomeRecord(t, db, key);
         OnBytes(db, [&](DamageLayout& l, Bytes& dat, Bytes&) { DamageFreeRecordKeepingKeys(l, n, dat); });
         return n;
       }},
      {"a missing key", false,
       [](RepairTest& t, const std::string& db, std::mt19937&) {
         std::string key;
         int32_t n = SomeRecord(t, db, key);
         t.ChangeEntry(db, 1, n, key, "");
         return 0;
       }},
      {"the journal of an unfinished change", false,
       [](RepairTest&, const std::string& db, std::mt19937& rng) {
         testing::Bytes journal(40);
         for (uint8_t& byte : journal) byte = static_cast<uint8_t>(rng());
         journal[0] = 0;
         testing::Put16(journal, 1, 1000);  // a header entry where the end mark stood
         EXPECT_TRUE(testing::WriteBinaryFile(db + ".DIA", journal));
         return 0;
       }},
      {"a key changed in place", false,
       [](RepairTest& t, const std::string& db, std::mt19937&) {
         std::string key;
         int32_t n = SomeRecord(t, db, key);
         std::string other = key;
         other.back() = static_cast<char>(other.back() + 1);
         t.ChangeEntry(db, 1, n, key, other);
         return 0;
       }},
  };
  return cases;
}

TEST_F(RepairTest, BringsBackEveryDamageCheckRecognises) {
  for (const DamageCase& c : DamageCases()) {
    for (uint32_t seed = 1; seed <= (c.seeded ? 2u : 1u); ++seed) {
      for (const std::string& database : {Users(), Files()}) {
        const std::string what = std::string(c.what) + " in " + database + " seed " +
                                 std::to_string(seed);
        PutGoodCopyBack();
        RemoveCopies();
        std::map<int32_t, std::vector<uint8_t>> records = RecordsInUse(database);
        std::mt19937 rng(seed);
        int32_t freed = c.damage(*this, database, rng);
        if (freed != 0) records.erase(freed);
        EXPECT_EQ(Txdb({"check", database}).exitStatus, 1) << what << ": check found nothing";
        const FileImages damaged = Images(database);
        testing::ProgramResult repair = Txdb({"repair", database});
        EXPECT_EQ(repair.exitStatus, 0) << what << "\n" << repair.standardOutput
                                        << repair.standardError;
        testing::ProgramResult check = Txdb({"check", database});
        EXPECT_EQ(check.exitStatus, 0) << what << "\n" << check.standardOutput;
        ExpectCopiesOf(damaged, what);
        EXPECT_TRUE(RecordsInUse(database) == records) << what << ": records in use changed";
        ExpectEveryRecordFound();
        if (HasFailure()) return;
      }
    }
  }
}

// A node killed by SIGKILL in the middle of its changes, outside journal mode: records written,
// keys only in its page buffer, headers only in its memory, the in-use byte left at 1.
TEST_F(RepairTest, BringsBackADatabaseANodeLeftInTheMiddleOfAChange) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t node = fork();
  if (node == 0) {
    close(ready[0]);
    OpenBoard();
    bbsdb::LockDatabase(bbsdb::kUserSlot);
    for (int i = kUsers + 1; i <= kUsers + 100; ++i) {
      bbsdb::UserRecord user = NewUser(UserName(i), "NEW", static_cast<uint16_t>(i));
      bbsdb::AddUserRecord(user);
    }
    char done = 'y';
    if (write(ready[1], &done, 1) != 1) _exit(2);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char done = 'n';
  ASSERT_EQ(read(ready[0], &done, 1), 1);
  close(ready[0]);
  kill(node, SIGKILL);
  waitpid(node, nullptr, 0);

  ASSERT_EQ(InUseByte(Users()), 1);
  testing::ProgramResult check = Txdb({"check", Users()});
  EXPECT_EQ(check.exitStatus, 1);
  EXPECT_NE(check.standardOutput.find("in-use byte set"), std::string::npos) << check.standardOutput;
  testing::ProgramResult repair = Txdb({"repair", Users()});
  EXPECT_EQ(repair.exitStatus, 0) << repair.standardOutput << repair.standardError;
  EXPECT_EQ(Txdb({"check", Users()}).exitStatus, 0);
  ExpectEveryRecordFound();
  for (int i = kUsers + 1; i <= kUsers + 100; ++i) EXPECT_GT(UserNumber(i), 0) << i;
}

// A journaled node killed inside a change that appended a record leaves the record's bytes past
// HighestNumber, the in-use byte 0: the repair does not bring the undone record back.
TEST_F(RepairTest, LeavesOutWhatLiesPastTheHighestNumberOfADatabaseClosedProperly) {
  const int32_t n = FileNumber(2);
  const std::vector<uint8_t> data = FileBytes(Files() + ".DAT");
  std::vector<uint8_t> longer = data;
  longer.insert(longer.end(), data.begin() + 297L * n, data.begin() + 297L * (n + 1));
  ASSERT_TRUE(testing::WriteBinaryFile(Files() + ".DAT", longer));
  testing::ProgramResult repair = Txdb({"repair", Files()});
  EXPECT_EQ(repair.exitStatus, 0) << repair.standardOutput << repair.standardError;
  EXPECT_NE(repair.standardOutput.find("no damage found"), std::string::npos);
  EXPECT_EQ(repair.standardOutput.find("keys two records give"), std::string::npos)
      << repair.standardOutput;
  EXPECT_EQ(engine::ReadLE32(FileBytes(Files() + ".DAT"), 8), engine::ReadLE32(data, 8))
      << "HighestNumber";
  EXPECT_EQ(Txdb({"check", Files()}).exitStatus, 0);
  ExpectEveryRecordFound();
}

// A node that has the database open while it is repaired drops what it cached at its next
// lookup: the rebuilt index is read from the disk, not the pages of the damaged one.
TEST_F(RepairTest, ANodeWithTheDatabaseOpenReadsTheRepairedIndexes) {
  const int32_t n = UserNumber(8), other = UserNumber(9);
  ChangeEntry(Users(), 1, n, bbsdb::UserNameKey(UserName(8)), "");
  OpenBoard();
  EXPECT_EQ(bbsdb::FindUserRecordNumber(UserName(8)), 0);
  EXPECT_EQ(bbsdb::FindUserRecordNumber(UserName(9)), other);
  testing::ProgramResult repair = Txdb({"repair", Users()});
  EXPECT_EQ(repair.exitStatus, 0) << repair.standardOutput << repair.standardError;
  EXPECT_EQ(bbsdb::FindUserRecordNumber(UserName(8)), n);
  EXPECT_EQ(bbsdb::FindUserRecordNumber(UserName(9)), other);
  CloseBoard();
  EXPECT_EQ(Txdb({"check", Users()}).exitStatus, 0);
}

// A node that holds the database open, its pages cached, across a repair killed inside the
// writes of the new index over the old (the issue's node stopped outside its lock, then going
// on): at its next lock and its next read it finds the in-use byte it did not set and stops
// with 10010, writing nothing, until a repair has run; then it reads the repaired indexes.
TEST_F(RepairTest, ANodeOpenAcrossARepairKilledAtItsIndexWritesWritesNothingIntoIt) {
  const engine::RecordFile* none = nullptr;
  int killedInside = 0;
  for (uint64_t n = 1;; ++n) {
    const std::string what = "killed at index write " + std::to_string(n);
    PutGoodCopyBack();
    RemoveCopies();
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t repair = fork();
    if (repair == 0) {
      close(go[1]);
      char byte = 0;
      if (read(go[0], &byte, 1) != 1) _exit(3);
      static uint64_t left;
      left = n;
      platform::SetFaultHook({[](void*, platform::FileCall call, platform::FileHandle handle) {
                                if (call == platform::FileCall::Write &&
                                    platform::FaultCallFile(handle).ends_with("/ALLFILES.IX") &&
                                    --left == 0) {
                                  kill(getpid(), SIGKILL);
                                }
                                return platform::FaultAnswer{};
                              },
                              nullptr});
      ::testing::internal::CaptureStdout();
      _exit(Repair(Files(), {}));
    }
    close(go[0]);
    OpenBoard();
    engine::RecordFile& node = *bbsdb::Databases[bbsdb::kFileSlot].handle;
    ASSERT_NE(&node, none);
    int32_t found = 0;
    ASSERT_TRUE(bbsdb::FindFileByName(FileName(8), found));  // pages cached
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    int status = 0;
    waitpid(repair, &status, 0);
    if (!WIFSIGNALED(status)) {  // past the last write of the index: the repair finished
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_TRUE(bbsdb::FindFileByName(FileName(8), found));  // the node reads it afresh
      CloseBoard();
      break;
    }
    ++killedInside;
    ASSERT_EQ(InUseByte(Files()), 1) << what;
    const std::vector<uint8_t> index = FileBytes(Files() + ".IX");
    engine::LockRecordFile(node);
    EXPECT_FALSE(engine::EngineStatus.Ok) << what << ": the node locked a half-repaired database";
    EXPECT_EQ(engine::EngineStatus.ErrorCode, 10010) << what;
    engine::SharedFindKey(node, 1, found, bbsdb::FileNameKey(FileName(8)));
    EXPECT_EQ(engine::EngineStatus.ErrorCode, 10010) << what << ": the node read it";
    EXPECT_EQ(InUseByte(Files()), 1) << what << ": the node cleared the mark";
    EXPECT_TRUE(FileBytes(Files() + ".IX") == index) << what << ": the node wrote the index";
    testing::ProgramResult again = Txdb({"repair", Files()});
    EXPECT_EQ(again.exitStatus, 0) << what << ": " << again.standardError;
    engine::LockRecordFile(node);
    EXPECT_TRUE(engine::EngineStatus.Ok) << what << ": " << engine::EngineStatus.ErrorCode;
    engine::UnlockRecordFile(node);
    EXPECT_TRUE(bbsdb::FindFileByName(FileName(8), found)) << what;
    CloseBoard();
    EXPECT_EQ(Txdb({"check", Files()}).exitStatus, 0) << what;
    ExpectEveryRecordFound();
    if (HasFailure()) return;
  }
  EXPECT_GT(killedInside, 0);
}

TEST_F(RepairTest, AHealthyDatabaseKeepsEveryRecordByte) {
  for (const std::string& database : {Users(), Files()}) {
    const std::vector<uint8_t> data = FileBytes(database + ".DAT");
    testing::ProgramResult repair = Txdb({"repair", database});
    EXPECT_EQ(repair.exitStatus, 0) << repair.standardError;
    EXPECT_NE(repair.standardOutput.find("no damage found"), std::string::npos);
    EXPECT_NE(repair.standardOutput.find("copy of the files before the repair: " + database +
                                         ".DAT.BAK1 " + database + ".IX.BAK1 " + database +
                                         ".DIA.BAK1"),
              std::string::npos)
        << repair.standardOutput;
    EXPECT_TRUE(FileBytes(database + ".DAT") == data) << database;
    EXPECT_EQ(Txdb({"check", database}).exitStatus, 0);
  }
  ExpectEveryRecordFound();
  // A second repair keeps the first one's copies.
  EXPECT_EQ(Txdb({"repair", Users()}).exitStatus, 0);
  EXPECT_TRUE(fs::exists(Users() + ".DAT.BAK1") && fs::exists(Users() + ".DAT.BAK2"));
}

TEST_F(RepairTest, ADryRunSaysWhatItWouldChangeAndChangesNothing) {
  ChangeEntry(Users(), 1, UserNumber(8), bbsdb::UserNameKey(UserName(8)), "");
  PatchFile(Users() + ".DAT", 20, {1});
  const FileImages before = Images(Users());
  testing::ProgramResult dryRun = Txdb({"repair", Users(), "--dry-run"});
  EXPECT_EQ(dryRun.exitStatus, 0) << dryRun.standardError;
  for (const char* line : {"in-use byte set", "has no entry for its key",
                           "a repair would rebuild (dry run: nothing changed)",
                           "index 1: 133 entries"}) {
    EXPECT_NE(dryRun.standardOutput.find(line), std::string::npos) << line << "\n"
                                                                  << dryRun.standardOutput;
  }
  ExpectUnchanged(before, "dry run");
}

TEST_F(RepairTest, WaitsForANodesChangeOrRefusesAndChangesNothing) {
  PatchFile(Users() + ".DAT", 20, {1});
  const FileImages before = Images(Users());
  {
    bbsdb::LockHolder node(Users() + ".DIA", 251, 60000);
    testing::ProgramResult refused = Txdb({"repair", Users(), "--wait", "0"});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.standardError.find("a node holds the database's lock"), std::string::npos)
        << refused.standardError;
    EXPECT_NE(refused.standardError.find("nothing was changed"), std::string::npos);
    ExpectUnchanged(before, "refused");
  }
  bbsdb::LockHolder node(Users() + ".DIA", 251, 300);
  testing::ProgramResult waited = Txdb({"repair", Users()});
  EXPECT_EQ(waited.exitStatus, 0) << waited.standardError;
  EXPECT_EQ(InUseByte(Users()), 0);
  // The longest wait a sysop can name is counted without overflow.
  testing::ProgramResult longest = Txdb({"repair", Users(), "--wait", "2147483647"});
  EXPECT_EQ(longest.exitStatus, 0) << longest.standardError;
}

struct BadInput {
  const char* what;
  std::function<void(RepairTest&)> make;
  std::vector<std::string> arguments;  // after "repair"; empty: the user database
  const char* message;
};

TEST_F(RepairTest, RefusesBadInputWithAMessageAndChangesNothing) {
  const std::vector<BadInput> cases = {
      {"a data file cut inside a record",
       [](RepairTest& t) { fs::resize_file(t.Users() + ".DAT", 910 * 60 + 100); }, {},
       "no whole number of 910-byte records: the file is truncated"},
      {"a data file cut after a record",
       [](RepairTest& t) { fs::resize_file(t.Users() + ".DAT", 910 * 60); }, {},
       "the data header counts 200 records, the file holds 59: the file is truncated"},
      {"a header cut short", [](RepairTest& t) { fs::resize_file(t.Users() + ".DAT", 15); }, {},
       "shorter than its header"},
      {"another database's layout",
       [](RepairTest& t) { t.CreateOtherDatabase(); },
       {"OTHER"}, "neither the layout of ALLUSERS nor of ALLFILES (record length 40, key lengths 4u 12d)"},
      {"the wrong layout named", [](RepairTest&) {}, {"ALLUSERS", "--files"},
       "its headers show the layout of ALLUSERS, not of ALLFILES"},
      {"a record length the named layout cannot have",
       [](RepairTest& t) { PatchFile(t.Users() + ".IX", 12, LE32(700)); },
       {"ALLUSERS", "--files"}, "record length 910 is not that of ALLFILES (297)"},
      {"a missing index file", [](RepairTest& t) { fs::remove(t.Users() + ".IX"); }, {},
       "the index file is missing"},
      {"a missing data file", [](RepairTest& t) { fs::remove(t.Users() + ".DAT"); }, {},
       "no such data file"},
  };
  for (const BadInput& c : cases) {
    PutGoodCopyBack();
    fs::remove(Other() + ".DAT");
    c.make(*this);
    std::vector<std::string> arguments = {"repair"};
    if (c.arguments.empty()) arguments.push_back(Users());
    for (const std::string& word : c.arguments) {
      arguments.push_back(word == "OTHER" ? Other() : word == "ALLUSERS" ? Users() : word);
    }
    const FileImages before = Images(arguments[1]);
    testing::ProgramResult repair = Txdb(arguments);
    EXPECT_EQ(repair.exitStatus, 2) << c.what << "\n" << repair.standardOutput;
    EXPECT_NE(repair.standardError.find(c.message), std::string::npos)
        << c.what << ": " << repair.standardError;
    EXPECT_NE(repair.standardError.find("txdb: repair: " + arguments[1] + "."), std::string::npos)
        << c.what << ": the refusal names no file: " << repair.standardError;
    EXPECT_NE(repair.standardError.find("nothing was changed"), std::string::npos) << c.what;
    ExpectUnchanged(before, c.what);
  }
}

// What a repair cannot read as the layout says, and a key two records give, are listed and left
// out of the indexes; the records themselves stay in the data file as they are.
TEST_F(RepairTest, ListsWhatItLeavesOutOfTheIndexes) {
  int32_t unreadable = UserNumber(6), first = UserNumber(2), second = UserNumber(5);
  ASSERT_LT(first, second);
  PatchFile(Users() + ".DAT", 910L * unreadable, LE32(0x12345678));
  std::vector<uint8_t> name(26);
  bbsdb::PutText(name, 0, 25, UserName(2));
  PatchFile(Users() + ".DAT", 910L * second + 4, name);  // user 5 renamed onto user 2
  const std::vector<uint8_t> data = FileBytes(Users() + ".DAT");
  testing::ProgramResult repair = Txdb({"repair", Users()});
  EXPECT_EQ(repair.exitStatus, 1) << repair.standardError;
  for (const std::string& line :
       {"record " + std::to_string(unreadable) + ": recordStatus 305419896",
        "index 1: records " + std::to_string(first) + " and " + std::to_string(second) +
            " give one key"}) {
    EXPECT_NE(repair.standardOutput.find(line), std::string::npos) << line << "\n"
                                                                  << repair.standardOutput;
  }
  EXPECT_TRUE(FileBytes(Users() + ".DAT") == data);
  EXPECT_EQ(UserNumber(2), first);
  // check keeps naming them, so the sysop sees what the board cannot reach.
  EXPECT_EQ(Txdb({"check", Users()}).exitStatus, 1);
}

// A record in use whose recordStatus is damaged into what reads as a free-chain link, while the
// indexes still point at it and the free chain does not hold it, is listed and kept, never put
// on the free chain to be written over (with its continuations, for a file record).
TEST_F(RepairTest, KeepsARecordInUseWhoseStatusReadsAsFree) {
  struct Case {
    std::string database;
    int32_t n, length, link;
    const char* reason;
  };
  const char* readsAsFree = " reads as free, but index entries point at it";
  const std::vector<Case> cases = {
      {Users(), UserNumber(6), 910, 1, readsAsFree},
      {Files(), FileNumber(3), 297, 2, readsAsFree},  // 900 bytes attached
      // No link at all: named for what it is, and its continuations are kept all the same.
      {Files(), FileNumber(11), 297, 0x12345678, " is neither 0 (in use) nor a free-chain link"}};
  for (const Case& c : cases) {
    ASSERT_GT(c.n, 0);
    PutGoodCopyBack();
    RemoveCopies();
    PatchFile(c.database + ".DAT", static_cast<long>(c.length) * c.n, LE32(c.link));
    const std::vector<uint8_t> data = FileBytes(c.database + ".DAT");
    testing::ProgramResult repair = Txdb({"repair", c.database});
    EXPECT_EQ(repair.exitStatus, 1) << c.database << "\n" << repair.standardOutput;
    const std::string line = "record " + std::to_string(c.n) + ": recordStatus " +
                             std::to_string(c.link) + c.reason;
    EXPECT_NE(repair.standardOutput.find(line), std::string::npos) << line << "\n"
                                                                  << repair.standardOutput;
    EXPECT_TRUE(FileBytes(c.database + ".DAT") == data) << c.database << ": the data file changed";
  }
}

// A file record whose chain is damaged into another record's continuations does not take them
// from it: the record whose chain holds together keeps it and its keys.
TEST_F(RepairTest, ADamagedChainTakesNoContinuationsFromASoundOne) {
  const int32_t damaged = FileNumber(2), sound = FileNumber(3);  // 600 and 900 bytes attached
  ASSERT_LT(damaged, sound);
  const std::vector<uint8_t> dat = FileBytes(Files() + ".DAT");
  PatchFile(Files() + ".DAT", 297L * damaged + 293, LE32(engine::ReadLE32(dat, 297 * sound + 293)));
  testing::ProgramResult repair = Txdb({"repair", Files()});
  EXPECT_EQ(repair.exitStatus, 1) << repair.standardOutput;
  EXPECT_NE(repair.standardOutput.find("record " + std::to_string(damaged) + ": a file record"),
            std::string::npos) << repair.standardOutput;
  EXPECT_EQ(repair.standardOutput.find("record " + std::to_string(sound) + ":"), std::string::npos)
      << repair.standardOutput;
  testing::ProgramResult check = Txdb({"check", Files()});
  EXPECT_EQ(check.standardOutput.find("record " + std::to_string(sound)), std::string::npos)
      << check.standardOutput;
}

// A database named with its data file's extension is repaired like one named by its base name.
TEST_F(RepairTest, RepairsADatabaseNamedWithItsExtension) {
  ChangeEntry(Users(), 1, UserNumber(8), bbsdb::UserNameKey(UserName(8)), "");
  const FileImages before = Images(Users());
  testing::ProgramResult repair = Txdb({"repair", Users() + ".DAT"});
  EXPECT_EQ(repair.exitStatus, 0) << repair.standardOutput << repair.standardError;
  EXPECT_EQ(Txdb({"check", Users()}).exitStatus, 0);
  ExpectCopiesOf(before, "named with its extension");
  ExpectEveryRecordFound();
}

// Faults of the disk through the platform seam: a copy that cannot be written refuses the
// repair with nothing changed; a failure after the copies leaves the database marked in use
// with the copies holding the old files, and the next repair finishes the work.
TEST_F(RepairTest, AFailingDiskLeavesNoHalfRepairedDatabase) {
  ChangeEntry(Files(), 1, FileNumber(8), bbsdb::FileNameKey(FileName(8)), "");
  const FileImages before = Images(Files());
  KeepGoodCopy();  // each fault starts from this damaged database
  RepairOptions options;
  for (platform::FileCall call : {platform::FileCall::CreateNew, platform::FileCall::Write,
                                  platform::FileCall::Commit}) {
    for (uint64_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 20, 30, 40, 50, 60}) {
      const std::string what = "call " + std::to_string(static_cast<int>(call)) + " #" +
                               std::to_string(n);
      PutGoodCopyBack();
      RemoveCopies();
      ::testing::internal::CaptureStderr();
      ::testing::internal::CaptureStdout();
      platform::FailNthCall(call, n, EACCES);
      int status = Repair(Files(), options);
      platform::ClearFaults();
      std::string errors = ::testing::internal::GetCapturedStderr();
      std::string output = ::testing::internal::GetCapturedStdout();
      if (status == 0) continue;  // the fault landed past the last call of its kind
      EXPECT_EQ(status, 2) << what;
      if (errors.find("nothing was changed") != std::string::npos) {
        ExpectUnchanged(before, what);
      } else {
        EXPECT_NE(errors.find("stays marked in use"), std::string::npos) << what << ": " << errors;
        // Where the copies are was said before the first change, on the repair's own output.
        EXPECT_NE(output.find("copy of the files before the repair: " + Files() + ".DAT.BAK1"),
                  std::string::npos) << what << ": " << output;
        EXPECT_EQ(InUseByte(Files()), 1) << what;
        ExpectCopiesOf(before, what);
        EXPECT_EQ(Repair(Files(), options), 0) << what;
        EXPECT_EQ(Txdb({"check", Files()}).exitStatus, 0) << what;
      }
      if (HasFailure()) return;
    }
  }
}

// A full disk met before the database's own files are written: the new index does not fit
// beside it. The repair is refused and the board keeps running: nothing of the database changed,
// its in-use byte included, and no copy or scratch file stays behind.
TEST_F(RepairTest, AFullDiskBeforeTheDatabaseIsWrittenChangesNothing) {
  ChangeEntry(Files(), 1, FileNumber(8), bbsdb::FileNameKey(FileName(8)), "");
  const FileImages before = Images(Files());
  KeepGoodCopy();
  struct Fault {
    platform::FileCall call;
    const char* file;
    bool sticky;
  };
  const std::vector<Fault> faults = {
      {platform::FileCall::Write, "ALLFILES$.IX", false},
      {platform::FileCall::Write, "ALLFILES$.IX", true},
      {platform::FileCall::Create, "ALLFILES$.DAT", false},
      {platform::FileCall::Write, "ALLFILES.IX.BAK1.TMP", false},
      {platform::FileCall::Commit, "ALLFILES.DAT.BAK1.TMP", false},
      {platform::FileCall::Rename, "ALLFILES.DIA.BAK1", false},
  };
  for (const Fault& fault : faults) {
    const std::string what = std::string(fault.file) + " call " +
                             std::to_string(static_cast<int>(fault.call)) +
                             (fault.sticky ? " and every later one" : "");
    PutGoodCopyBack();
    RemoveCopies();
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    platform::FailCallOnFile(fault.call, fault.file, ENOSPC, fault.sticky);
    int status = Repair(Files(), {});
    platform::ClearFaults();
    std::string errors = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 2) << what;
    EXPECT_NE(errors.find("nothing was changed"), std::string::npos) << what << ": " << errors;
    ExpectUnchanged(before, what);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << what;
    EXPECT_EQ(Txdb({"check", Files()}).exitStatus, 1) << what << ": the damage is still there";
  }
}

// The kinds of signal a sysop's session sends: Ctrl+C, a stop from the system, a hang-up. Each
// is sent at a write spread over the whole repair (raised by the repair's own process inside the
// file call, so the moment is exact). Before the repair wrote the database, it stops, takes back
// what it made and ends by the signal, the database as it was; once it has begun to write the
// database it finishes first. Either way no copy is left that is not whole, nothing of the
// repair's own is left behind, and the board can use the database at once.
TEST_F(RepairTest, ASignalLeavesTheDatabaseAsItWasOrRepaired) {
  ChangeEntry(Files(), 1, FileNumber(8), bbsdb::FileNameKey(FileName(8)), "");
  const FileImages before = Images(Files());
  KeepGoodCopy();
  const uint64_t writes = WritesOfARepair();
  ASSERT_GT(writes, 10u);
  int stopped = 0, finished = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (uint64_t n : {uint64_t{1}, uint64_t{2}, writes / 4, writes / 2, writes * 3 / 4,
                       writes - 2, writes}) {
      const std::string what = strsignal(signal) + std::string(" at write ") + std::to_string(n);
      PutGoodCopyBack();
      RemoveCopies();
      SignalledRepair run = RepairSignalledAt(n, signal);
      if (run.signal == signal) {
        ++stopped;
        EXPECT_NE(run.errors.find("stopped by " + SignalName(signal) +
                                  " before it wrote the database: the database is as it was"),
                  std::string::npos) << what << ": " << run.errors;
        ExpectUnchanged(before, what);
      } else {
        ++finished;
        EXPECT_EQ(run.exitStatus, 0) << what << ": " << run.errors;
        EXPECT_NE(run.errors.find("it finished the repair first"), std::string::npos)
            << what << ": " << run.errors;
        ExpectCopiesOf(before, what);
        EXPECT_EQ(Txdb({"check", Files()}).exitStatus, 0) << what;
        ExpectEveryRecordFound();
      }
      EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << what;
      EXPECT_EQ(InUseByte(Files()), 0) << what;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(stopped, 0);
  EXPECT_GT(finished, 0);
}

// SIGKILL (or the power lost) cannot be caught. A repair killed before it marked the database
// leaves the database as it was, in use by the board at once; killed later, it leaves the
// database marked in use. Either way what it made on the side is no backup by its name, and
// the next repair removes it, says so and repairs.
TEST_F(RepairTest, TheNextRepairClearsUpAfterAKilledOne) {
  ChangeEntry(Files(), 1, FileNumber(8), bbsdb::FileNameKey(FileName(8)), "");
  const FileImages before = Images(Files());
  KeepGoodCopy();
  const uint64_t writes = WritesOfARepair();
  for (uint64_t n : {uint64_t{2}, writes / 3, writes / 2, writes * 2 / 3, writes - 3}) {
    const std::string what = "killed at write " + std::to_string(n);
    PutGoodCopyBack();
    RemoveCopies();
    SignalledRepair run = RepairSignalledAt(n, SIGKILL);
    EXPECT_EQ(run.signal, SIGKILL) << what;
    for (const std::string& copy : Copies()) {
      if (copy.ends_with(".TMP")) continue;
      const std::string original = copy.substr(0, copy.size() - std::string(".BAK1").size());
      EXPECT_TRUE(FileBytes(copy) == before.at(original)) << what << ": " << copy
                                                          << " is no whole copy";
    }
    if (InUseByte(Files()) == 0) {
      for (const auto& [name, bytes] : before) {
        EXPECT_TRUE(FileBytes(name) == bytes) << what << ": " << name << " changed, unmarked";
      }
    }
    const bool leftovers = !Leftovers().empty();
    testing::ProgramResult repair = Txdb({"repair", Files()});
    EXPECT_EQ(repair.exitStatus, 0) << what << ": " << repair.standardOutput
                                    << repair.standardError;
    EXPECT_EQ(repair.standardOutput.find("removed what a repair that was stopped left") !=
                  std::string::npos, leftovers) << what << ": " << repair.standardOutput;
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << what;
    EXPECT_EQ(Txdb({"check", Files()}).exitStatus, 0) << what;
    ExpectEveryRecordFound();
    if (HasFailure()) return;
  }
}

// A file of the scratch set's name that holds records is nobody's leftover: the repair refuses,
// saying what the file is, what state the database is in and what to do.
TEST_F(RepairTest, RefusesAFileInTheWayThatIsNoLeftover) {
  StartBoard();
  engine::RecordFile* f = nullptr;
  engine::KeyInfoTable keys{{{4, 0}}};
  engine::CreateFileSet(f, DatabaseName("ALLFILES$"), 297, 1, keys);
  int32_t n = 0;
  engine::AddRecord(*f, n, std::vector<uint8_t>(297, 0));
  engine::CloseFileSet(f);
  CloseBoard();
  const FileImages before = Images(Files());
  testing::ProgramResult repair = Txdb({"repair", Files()});
  EXPECT_EQ(repair.exitStatus, 2);
  for (const char* part : {"ALLFILES$.DAT is in the way", "no scratch file",
                           "the database is not marked in use", "Move it elsewhere"}) {
    EXPECT_NE(repair.standardError.find(part), std::string::npos) << part << "\n"
                                                                  << repair.standardError;
  }
  ExpectUnchanged(before, "in the way");
  EXPECT_TRUE(fs::exists(DatabaseName("ALLFILES$") + ".DAT"));
}

}  // namespace
}  // namespace tx::txdb
