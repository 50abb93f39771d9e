// A sysop's reflex on a node's directory: `txsetul --help`. The four programs answer --help, -h,
// -? and --version on standard output before they touch anything, so every file of a sample
// board (names, bytes and times) is as before; any other parameter keeps the board's behaviour.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/frame/sample_board_test.h"
#include "tests/support/file_tree.h"
#include "tests/support/run_program.h"

namespace tx::testing {
namespace {

namespace fs = std::filesystem;

using HelpWords = SampleBoardTest;

TEST_F(HelpWords, AreAnsweredOnStandardOutputAndTouchNoFile) {
  const auto before = FileTree(board.path());
  for (const std::string program : kFourPrograms) {
    for (const std::string word : {"--help", "-h", "-?", "--version"}) {
      SCOPED_TRACE(program + " " + word);
      const ProgramResult result = Run(program, {word});
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.standardError, "");
      if (word == "--version") {
        EXPECT_EQ(result.standardOutput, program + " 1.0\n");
      } else {
        EXPECT_EQ(result.standardOutput.rfind("usage: " + program + " ", 0), 0u)
            << result.standardOutput;
        EXPECT_NE(result.standardOutput.find("HOMEPATH"), std::string::npos);
        EXPECT_NE(result.standardOutput.find("TX_DRIVE_X"), std::string::npos);
        std::istringstream lines(result.standardOutput);
        for (std::string line; std::getline(lines, line);) {
          EXPECT_LE(line.size(), 79u) << "wider than a terminal: " << line;
        }
      }
      EXPECT_TRUE(FileTree(board.path()) == before) << "a file of the board changed";
    }
  }
}

// Near misses are the board's parameter: each program runs on it and leaves its screen dump.
TEST_F(HelpWords, AnyOtherParameterIsTheBoards) {
  for (const std::string program : kFourPrograms) {
    for (const std::string parameter : {"--HELP", "-help", "--help=1", "-H", "--version2"}) {
      SCOPED_TRACE(program + " " + parameter);
      fs::remove(board / "SCREEN.TXT");
      const ProgramResult result = Run(program, {parameter});
      EXPECT_EQ(result.exitStatus, 0) << result.standardError;
      EXPECT_EQ(result.standardOutput.find("usage:"), std::string::npos);
      EXPECT_TRUE(fs::exists(board / "SCREEN.TXT"));
    }
  }
}

TEST_F(HelpWords, TheToolsAnswerTheirVersion) {
  for (const std::string tool : {"txdb", "txboard"}) {
    ProgramRun run;
    run.program = std::string(TX_BIN_DIR) + "/" + tool;
    run.arguments = {"--version"};
    const ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.exitStatus, 0) << tool;
    EXPECT_EQ(result.standardOutput, tool + " 1.0\n");
  }
}

}  // namespace
}  // namespace tx::testing
