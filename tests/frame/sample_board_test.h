// A sample board of txboard in a temporary directory, and the four programs run on it as the
// board runs them on node 1: in the board's directory, drive C: its root, the screen dump inside
// it (so a program that ran leaves SCREEN.TXT).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace tx::testing {

inline const char* const kFourPrograms[] = {"txpostul", "txpostdl", "txsetul", "txsetdl"};

class SampleBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramRun init;
    init.program = std::string(TX_BIN_DIR) + "/txboard";
    init.arguments = {"init", board.path().string()};
    ASSERT_EQ(RunProgram(init).exitStatus, 0);
  }

  // `arguments` empty: the program without its parameter. `extra` adds to the node's environment.
  ProgramResult Run(const std::string& program, std::vector<std::string> arguments,
                    std::vector<std::pair<std::string, std::string>> extra = {}) const {
    ProgramRun run;
    run.program = std::string(TX_BIN_DIR) + "/" + program;
    run.arguments = std::move(arguments);
    run.environment = {{"TX_DRIVE_C", board.path().string()},
                       {"HOMEPATH", "C:\\"},
                       {"WCNODEID", "1"},
                       {"TX_SCREEN_DUMP", board / "SCREEN.TXT"}};
    run.environment.insert(run.environment.end(), extra.begin(), extra.end());
    run.workingDirectory = board.path().string();
    return RunProgram(run);
  }

  TempDir board;
};

}  // namespace tx::testing
