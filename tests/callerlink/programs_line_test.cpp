// The four programs take the caller's line over at start-up and give it back at their end, the
// way the board runs them: a pseudo-terminal named by TX_COM1, or a socket handed over as fd:K.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/callerlink/caller_line.h"
#include "tests/frame/board_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace tx::testing {
namespace {

const char* const kAllPrograms[] = {"txpostul", "txpostdl", "txsetul", "txsetdl"};

class ProgramsOnTheLine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(boardDir);
    // C:\DB\, where the programs create ALLUSERS and ALLFILES.
    std::filesystem::create_directory(dir / "DB");
    WriteBoard(boardDir, SampleBoard("C:\\BBS\\"));
  }

  ProgramResult Run(const std::string& program, const std::string& port,
                    const std::string& device) {
    ProgramRun run;
    run.program = std::string(TX_BIN_DIR) + "/" + program;
    run.arguments = {"X"};
    run.environment = {{"TX_DRIVE_C", dir.path().string()},
                       {"HOMEPATH", "C:\\BBS\\"},
                       {"WCPORTID", port},
                       {"TX_COM1", device}};
    run.workingDirectory = boardDir;
    return RunProgram(run);
  }

  TempDir dir;
  std::string boardDir = dir / "BBS";
};

termios BoardSettings(termios settings) {
  settings.c_iflag = ICRNL | IXON;
  settings.c_oflag = OPOST | ONLCR;
  settings.c_lflag = ICANON | ECHO | ISIG;
  settings.c_cflag |= HUPCL;
  return settings;
}

TEST_F(ProgramsOnTheLine, EveryProgramGivesTheLineBackAsFound) {
  for (const char* program : kAllPrograms) {
    SCOPED_TRACE(program);
    PtyCaller caller;
    caller.SetSettings(BoardSettings(caller.Settings()));
    const termios found = caller.Settings();
    // Typed ahead before the run: the program owning the line takes these keys off it.
    caller.Type("abc\n");
    ASSERT_TRUE(caller.WaitUntilWaiting(4));
    const ProgramResult result = Run(program, "1", caller.slavePath());
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(caller.Waiting(), 0u);
    EXPECT_TRUE(SameSettings(caller.Settings(), found));
  }
}

TEST_F(ProgramsOnTheLine, ARunWhoseCallerHasHungUpStillEnds) {
  for (const char* program : kAllPrograms) {
    SCOPED_TRACE(program);
    SocketCaller caller;
    const std::string device = "fd:" + std::to_string(caller.programEnd());
    caller.HangUp();
    const ProgramResult result = Run(program, "1", device);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  }
}

TEST_F(ProgramsOnTheLine, WithoutAUsablePortEveryProgramRunsLocally) {
  for (const char* program : kAllPrograms) {
    for (const char* port : {"0", "7", "A"}) {
      SCOPED_TRACE(std::string(program) + " WCPORTID=" + port);
      EXPECT_EQ(Run(program, port, "/dev/null").exitStatus, 0);
    }
    SCOPED_TRACE(std::string(program) + " a port that is not a terminal");
    EXPECT_EQ(Run(program, "1", "/dev/null").exitStatus, 0);
  }
}

}  // namespace
}  // namespace tx::testing
