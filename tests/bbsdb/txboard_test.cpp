// txboard init lays out a board the programs can run on.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bbsdb/connection.h"
#include "bbsdb/file_db.h"
#include "bbsdb/record_fields.h"
#include "bbsdb/user_db.h"
#include "frame/frame.h"
#include "tests/bbsdb/board_fixture.h"
#include "tests/support/binary_file.h"
#include "tests/support/file_tree.h"
#include "tests/support/run_program.h"

namespace tx::bbsdb {
namespace {

namespace fs = std::filesystem;

// Each test gets its own board directory below the fixture's dir_ and drives the built programs as
// separate processes. Run suits calls where only success or failure matters, while the tests that
// need output or an exact exit status go through testing::RunProgram. OpenSampleBoard reads what
// init wrote, so a test calls it only after a successful Run("init ...").
class TxboardTest : public BoardTest {
 protected:
  // dir_ belongs to the base class, so it is already set when this initializer runs. Nothing
  // creates the directory here; init has to do that itself.
  std::string board_ = dir_ / "board";

  // Returns the raw value of std::system, which on POSIX is a wait status and not the exit code:
  // an exit with 1 comes back as 256 on Linux. Compare it with 0 only. The arguments reach the
  // shell unquoted, so a blank in a path would split it.
  int Run(const std::string& arguments) {
    const std::string command = std::string(TX_BIN_DIR) + "/txboard " + arguments + " >/dev/null";
    return std::system(command.c_str());
  }

  // The sample board's databases, opened from its MAKEWILD.DAT with host paths.
  void OpenSampleBoard() {
    const std::vector<uint8_t> makewild = FileBytes(board_ + "/MAKEWILD.DAT");
    // The span below has a fixed extent, and building one from a different number of bytes is
    // undefined, so the size has to be settled first.
    ASSERT_EQ(makewild.size(), frame::kMakewildRecordSize);
    frame::MakewildRecord record;
    frame::DecodeMakewild(std::span<const uint8_t, frame::kMakewildRecordSize>(makewild.data(),
                                                                              makewild.size()),
                          record);
    // The record holds DOS paths, which this process can't open. They are checked as stored, and
    // host paths take their place further down.
    EXPECT_EQ(record.userDbPath, "C:\\DB\\");
    EXPECT_EQ(record.networkType, 2);
    EXPECT_EQ(record.areaCount, 3);
    // The tail count comes from the decoded record, so the databases are opened with the value
    // init wrote and not with one chosen by the test.
    StartBoard(record.userTailCount);
    // Both paths must be in place before the two opens. They keep the closing separator, as the
    // stored "C:\DB\" does.
    frame::Makewild.userDbPath = board_ + "/DB/";
    frame::Makewild.fileDbPath = board_ + "/DB/";
    OpenUserDatabase();
    OpenFileDatabase();
  }
};

TEST_F(TxboardTest, InitLaysOutACompleteBoard) {
  ASSERT_EQ(Run("init " + board_), 0);
  // Sizes are record count times record length, e.g. 3 * 303 = 909 bytes for the three file areas
  // that areaCount also reports. A size of 0 means that only the file's presence is checked.
  const std::array<std::pair<const char*, std::uintmax_t>, 5> sized = {{
      {"MAKEWILD.DAT", 5379},
      {"NODEINFO.DAT", 4 * 238},
      {"FILEAREA.DAT", 3 * 303},
      {"SECLEVEL.DAT", 3 * 592},
      {"BIXFER.CFG", 0},
  }};
  for (const auto& [name, size] : sized) {
    // Fatal, because fs::file_size throws when the file is missing.
    ASSERT_TRUE(fs::exists(board_ + "/" + name)) << name;
    if (size != 0) {
      EXPECT_EQ(fs::file_size(board_ + "/" + name), size) << name;
    }
  }
  for (const char* log : {"ACTIVITY.000", "ACTIVITY.001", "ACTIVITY.002", "ACTIVITY.003"}) {
    EXPECT_TRUE(fs::exists(board_ + "/" + log)) << log;
  }
  EXPECT_TRUE(fs::exists(board_ + "/FILES/GENERAL/README.TXT"));
  EXPECT_TRUE(fs::exists(board_ + "/FILES/UPLOADS/CHESS.ZIP"));

  OpenSampleBoard();
  const int32_t alice = FindUserRecordNumber("ALICE CALLER");
  ASSERT_GT(alice, 0);
  UserRecord user;
  LoadUserRecord(alice, user);
  EXPECT_EQ(GetU16(user.image, kUserDownloadCount), 9);
  EXPECT_GT(FindUserRecordNumber("Bob Uploader"), 0) << "the caller of node 2";
  EXPECT_EQ(FileAreaOf("CHESS.ZIP"), 3);
  // Asked for in lower case: the lookup has to find the file however the caller spells its name.
  EXPECT_EQ(FileAreaOf("pkzip.exe"), 2);
  int32_t ref = 0;
  // Fatal, so that LoadFileRecord never runs with the initial ref of 0.
  ASSERT_TRUE(FindFileByName("RULES.TXT", ref));
  FileRecord rules;
  LoadFileRecord(ref, rules);
  EXPECT_EQ(GetI32(rules.image, kFileSize), 2210);
  EXPECT_EQ(KeywordOf(rules, 1), "RULES");
}

TEST_F(TxboardTest, TxdbChecksAndShowsTheSampleDatabases) {
  ASSERT_EQ(Run("init " + board_), 0);
  auto txdb = [&](const std::string& command, const std::string& base) {
    testing::ProgramRun run;
    run.program = std::string(TX_BIN_DIR) + "/txdb";
    run.arguments = {command, board_ + "/DB/" + base};
    return testing::RunProgram(run);
  };
  for (const char* base : {"ALLUSERS", "ALLFILES"}) {
    const testing::ProgramResult check = txdb("check", base);
    EXPECT_EQ(check.exitStatus, 0) << base << check.standardOutput;
  }
  const testing::ProgramResult users = txdb("users", "ALLUSERS");
  EXPECT_EQ(users.exitStatus, 0) << users.standardError;
  // The whole row is matched, blanks included, so a changed column width fails here just as a
  // wrong value does.
  EXPECT_NE(users.standardOutput.find(
                "Bob Uploader               MEMBER            6        412          2         51"),
            std::string::npos)
      << users.standardOutput;
  const testing::ProgramResult files = txdb("files", "ALLFILES");
  EXPECT_EQ(files.exitStatus, 0) << files.standardError;
  EXPECT_NE(files.standardOutput.find(
                "CHESS.ZIP        3       48213          2  Chess against the computer"),
            std::string::npos)
      << files.standardOutput;
  EXPECT_EQ(txdb("users", "NOSUCH").exitStatus, 2);
}

// An engine failure while the databases are built (here too little memory for the engine's
// page buffer) ends init with status 1, naming the fatal line.
TEST_F(TxboardTest, InitReportsDatabasesItCannotBuild) {
  testing::ProgramRun run;
  run.program = std::string(TX_BIN_DIR) + "/txboard";
  run.arguments = {"init", board_};
  run.environment = {{"TX_MEMORY_KB", "8"}};
  const testing::ProgramResult result = testing::RunProgram(run);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.standardError.find("txboard: * ERROR * Insufficient Memory"), std::string::npos)
      << result.standardError;
}

// init on a directory that holds anything says what it found and changes nothing: not a board
// of the sample's names (its NODEINFO.DAT and activity logs stay), not a board whose names are
// in lower case (upper-case DB/ and FILES/ beside db/ and files/ would win the programs'
// case-insensitive lookup), not a directory where a database's file belongs. A name that only
// matches an existing directory without regard to case is a new directory of its own.
TEST_F(TxboardTest, InitTakesOnlyANewOrEmptyDirectory) {
  const std::string lower = dir_ / "lower";
  fs::create_directories(lower + "/db");
  fs::create_directories(lower + "/files/uploads");
  testing::WriteBinaryFile(lower + "/makewild.dat", std::string(5379, '\0'));
  testing::WriteBinaryFile(lower + "/db/allusers.dat", "records");
  const std::string sample = dir_ / "sample";
  ASSERT_EQ(Run("init " + sample), 0);
  // Text that init would not write, so a second init that laid out the same log again would leave
  // a visible difference.
  testing::WriteBinaryFile(sample + "/ACTIVITY.001", "a day of calls\r\n");
  const std::string standing = dir_ / "standing";
  // A directory takes the place of the database file. The message still names only the top level,
  // hence "DB/" below.
  fs::create_directories(standing + "/DB/ALLUSERS.DAT");
  struct Case {
    std::string directory;
    std::string found;
  };
  // The names come in sorted order, directories with a closing slash, and stop after five. The
  // sample board has 11 entries at its top level: four logs and BIXFER.CFG are named, which leaves
  // "6 more".
  const Case refused[] = {
      {lower, "not empty: it holds db/, files/, makewild.dat; "},
      {sample, "not empty: it holds ACTIVITY.000, ACTIVITY.001, ACTIVITY.002, ACTIVITY.003, "
               "BIXFER.CFG and 6 more; "},
      {standing, "not empty: it holds DB/; "},
  };
  for (const Case& c : refused) {
    const auto before = testing::FileTree(c.directory);
    testing::ProgramRun run;
    run.program = std::string(TX_BIN_DIR) + "/txboard";
    run.arguments = {"init", c.directory};
    const testing::ProgramResult result = testing::RunProgram(run);
    EXPECT_EQ(result.exitStatus, 1) << c.directory;
    // rfind with position 0 matches only at the start, so this is a prefix test; whatever follows
    // the "; " is left open.
    EXPECT_EQ(result.standardError.rfind("txboard: " + c.directory + ": " + c.found, 0), 0u)
        << result.standardError;
    EXPECT_TRUE(testing::FileTree(c.directory) == before) << c.directory << " changed";
  }

  // Taken again because "LOWER" differs from "lower" only in case. On a case-sensitive file system
  // they are two directories, and init must fill the new one without touching this tree.
  const auto lowerBefore = testing::FileTree(lower);
  const std::string upper = dir_ / "LOWER";
  ASSERT_EQ(Run("init " + upper), 0);
  EXPECT_TRUE(fs::exists(upper + "/DB/ALLUSERS.DAT"));
  EXPECT_TRUE(testing::FileTree(lower) == lowerBefore) << "written through a match of case";
  const std::string empty = dir_ / "empty";
  // An existing directory is accepted as long as it holds nothing.
  fs::create_directory(empty);
  EXPECT_EQ(Run("init " + empty), 0);
  EXPECT_TRUE(fs::exists(empty + "/MAKEWILD.DAT"));
}

TEST_F(TxboardTest, UsageAndVersion) {
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_EQ(Run("--version"), 0);
  EXPECT_NE(Run("bogus"), 0);
}

}  // namespace
}  // namespace tx::bbsdb
