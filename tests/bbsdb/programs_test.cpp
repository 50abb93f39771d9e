// The four programs open, create and close the databases at their fixed steps.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bbsdb/record_fields.h"
#include "frame/board_records.h"
#include "tests/support/binary_file.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_dump.h"
#include "tests/support/temp_dir.h"

namespace tx::bbsdb {
namespace {

namespace fs = std::filesystem;
// Programs that start with "txpost" are given the status log as argument, the others the
// configuration file; Argument() tells them apart by that prefix.
const char* const kAllPrograms[] = {"txpostul", "txpostdl", "txsetul", "txsetdl"};

// The sample board of txboard, drive C: and the programs' working directory.
class ProgramsTest : public ::testing::Test {
 protected:
  // Each test gets a board freshly built by txboard init, so a test may damage its files without
  // affecting another. The ASSERT stops the setup before anything is written to a board that was
  // not built.
  void SetUp() override {
    testing::ProgramRun init;
    init.program = std::string(TX_BIN_DIR) + "/txboard";
    init.arguments = {"init", board_};
    ASSERT_EQ(testing::RunProgram(init).exitStatus, 0);
    // The upload area TXSETUL left for node 2, which TXPOSTUL reads.
    testing::WriteBinaryFile(board_ + "/TARNX.002", std::string("\x01\x00", 2));
  }

  // Drive C: and the working directory are the same board directory, so "C:\BIXFER.CFG" and a bare
  // "BIXFER.CFG" name one file. A test that needs a memory limit other than 4096 KB passes its
  // own.
  testing::ProgramResult Run(const std::string& program, const std::string& argument,
                             const std::string& memoryKb = "4096") {
    // Removes the dump of the previous run, so a program that writes none cannot be judged by an
    // old screen.
    fs::remove(dump_);
    testing::ProgramRun run;
    run.program = std::string(TX_BIN_DIR) + "/" + program;
    run.arguments = {argument};
    run.environment = {{"TX_DRIVE_C", board_}, {"HOMEPATH", "C:\\"}, {"WCNODEID", "2"},
                       {"WCPORTID", "A"}, {"TX_SCREEN_DUMP", dump_},
                       {"TX_MEMORY_KB", memoryKb}};
    run.workingDirectory = board_;
    return testing::RunProgram(run);
  }

  std::string Argument(const std::string& program) {
    return program.rfind("txpost", 0) == 0 ? "C:\\BIXFER\\STATUS.LOG" : "C:\\BIXFER.CFG";
  }

  // Returns unsigned bytes, so values from 0x80 up compare as positive numbers and the record
  // field helpers can work on the result.
  std::vector<uint8_t> Bytes(const std::string& name) {
    const std::string bytes = testing::ReadBinaryFile(board_ + "/" + name);
    return {bytes.begin(), bytes.end()};
  }

  // The order matters: board_ and dump_ are initialised from dir_, which must therefore be
  // declared first.
  testing::TempDir dir_;
  std::string board_ = dir_ / "board";
  std::string dump_ = dir_ / "screen.txt";
};

TEST_F(ProgramsTest, EveryProgramLeavesTheDatabasesClosedCleanly) {
  fs::create_directories(board_ + "/BIXFER");
  std::ofstream(board_ + "/BIXFER/STATUS.LOG") << "";
  // The programs run one after another on the same board, so each later one opens the databases as
  // the one before left them.
  for (const char* program : kAllPrograms) {
    const testing::ProgramResult result = Run(program, Argument(program));
    EXPECT_EQ(result.exitStatus, 0) << program << result.standardError;
    const testing::ScreenDump screen = testing::ReadScreenDump(dump_);
    // The exit status is 0 after a fatal error too, as the tests below expect, so row 20 has to
    // show that no error was reported.
    EXPECT_NE(screen.TextAt(20, 1, 10), "* ERROR * ") << program << screen.Row(20);
    // at() throws if the file is shorter than 21 bytes, which fails the test rather than reading
    // past the end.
    EXPECT_EQ(Bytes("DB/ALLUSERS.DAT").at(20), 0) << program << ": in-use byte after the end";
    EXPECT_EQ(Bytes("DB/ALLFILES.DAT").at(20), 0) << program;
  }
}

TEST_F(ProgramsTest, AMissingUserDatabaseIsCreated) {
  // All three files go, so nothing of the database built by init is left to open.
  for (const char* extension : {".DAT", ".IX", ".DIA"}) {
    fs::remove(board_ + "/DB/ALLUSERS" + extension);
  }
  fs::create_directories(board_ + "/BIXFER");
  std::ofstream(board_ + "/BIXFER/STATUS.LOG") << "";
  EXPECT_EQ(Run("txpostdl", Argument("txpostdl")).exitStatus, 0);
  const std::vector<uint8_t> data = Bytes("DB/ALLUSERS.DAT");
  // Guards the reads below: the 32-bit value at offset 12 takes bytes 12 to 15, and the count is
  // byte 16.
  ASSERT_GE(data.size(), 21u);
  // The expected value is 910: 870 plus 10 for each of the 4 that byte 16 counts.
  EXPECT_EQ(GetI32(data, 12), 870 + 4 * 10);
  EXPECT_EQ(data[16], 4);
  EXPECT_TRUE(fs::exists(board_ + "/DB/ALLUSERS.IX"));
}

TEST_F(ProgramsTest, AChangedTailCountIsAMismatchInEveryProgram) {
  std::vector<uint8_t> makewild = Bytes("MAKEWILD.DAT");
  // Changes the count in MAKEWILD.DAT alone. The user database keeps the layout init gave it, so
  // the two no longer agree.
  PutU16(makewild, 803, 11);
  testing::WriteBinaryFile(board_ + "/MAKEWILD.DAT", makewild);
  for (const char* program : kAllPrograms) {
    EXPECT_EQ(Run(program, Argument(program)).exitStatus, 0) << program;
    const testing::ScreenDump screen = testing::ReadScreenDump(dump_);
    // The 36 characters are 10 for "* ERROR * ", 25 for the message and 1 for the 0 that follows
    // it without a blank.
    EXPECT_EQ(screen.TextAt(20, 1, 36), "* ERROR * User record size mismatch0") << program;
  }
}

// The fatal line on row 20: "* ERROR * " and `message`, then blanks.
std::string FatalLine(const std::string& message) {
  // Appending 80 blanks and then cutting to 80 gives a full screen row for a message of whatever
  // length, so a comparison with Row(20) also catches leftovers behind the text.
  return ("* ERROR * " + message + std::string(80, ' ')).substr(0, 80);
}

TEST_F(ProgramsTest, AnEngineThatCannotStartIsFatal) {
  std::vector<uint8_t> makewild = Bytes("MAKEWILD.DAT");
  makewild[380] = 9;  // no such network type
  testing::WriteBinaryFile(board_ + "/MAKEWILD.DAT", makewild);
  // The texts are compared exactly, and they differ: txsetdl puts two blanks before the number,
  // the other three none.
  const std::pair<const char*, const char*> cases[] = {
      {"txpostul", "ERROR initializing engine10310"},
      {"txpostdl", "ERROR initializing engine10310"},
      {"txsetul", "ERROR initializing engine10310"},
      {"txsetdl", "ERROR initializing engine  10310"},
  };
  for (const auto& [program, message] : cases) {
    EXPECT_EQ(Run(program, Argument(program)).exitStatus, 0) << program;
    EXPECT_EQ(testing::ReadScreenDump(dump_).Row(20), FatalLine(message)) << program;
  }
}

TEST_F(ProgramsTest, TooLittleMemoryForThePageBufferIsFatal) {
  // 16 KB: not even eight page slots beside a reserve of 10000 bytes or less.
  const std::pair<const char*, const char*> cases[] = {
      {"txpostul", "Insufficient Memory to run LUMORADN10000"},
      {"txpostdl", "Insufficient Memory to run TXPOSTDL10000"},
      {"txsetul", "Insufficient Memory To run TXSETUL10000"},
      {"txsetdl", "Insufficient Memory To run TXSETDL  10000"},
  };
  for (const auto& [program, message] : cases) {
    // The third argument replaces the default of 4096 KB, and the rest of the environment stays as
    // in the other tests.
    EXPECT_EQ(Run(program, Argument(program), "16").exitStatus, 0) << program;
    EXPECT_EQ(testing::ReadScreenDump(dump_).Row(20), FatalLine(message)) << program;
  }
}

TEST_F(ProgramsTest, TxpostdlErasesTheStatusLogOfItsWorkingDirectory) {
  // Two logs of the same name: the one given as argument under BIXFER, and one in the board
  // directory, where the program runs. The second must go and the first must stay.
  fs::create_directories(board_ + "/BIXFER");
  std::ofstream(board_ + "/BIXFER/STATUS.LOG") << "";
  std::ofstream(board_ + "/STATUS.LOG") << "";
  EXPECT_EQ(Run("txpostdl", "C:\\BIXFER\\STATUS.LOG").exitStatus, 0);
  EXPECT_FALSE(fs::exists(board_ + "/STATUS.LOG"));
  EXPECT_TRUE(fs::exists(board_ + "/BIXFER/STATUS.LOG"));
}

}  // namespace
}  // namespace tx::bbsdb
