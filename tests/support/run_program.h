// Runs a real binary as a child process, the way a board starts the programs.
//
//   tx::testing::ProgramRun run;
//   run.program = std::string(TX_BIN_DIR) + "/txpostdl";
//   run.arguments = {"C:\\BBS\\STATUS.LOG"};
//   run.environment = {{"HOMEPATH", "C:\\BBS\\"}, {"TX_DRIVE_C", dir.path()}};
//   run.workingDirectory = dir.path();
//   tx::testing::ProgramResult result = tx::testing::RunProgram(run);
//   EXPECT_EQ(0, result.exitStatus) << result.standardError;
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tx::testing {

struct ProgramRun {
  std::string program;                 // path of the binary
  std::vector<std::string> arguments;  // argv[1..]; argv[0] is `program`
  // The child's whole environment: these variables only, plus ASAN_OPTIONS, UBSAN_OPTIONS and
  // LSAN_OPTIONS when the test itself has them.
  std::vector<std::pair<std::string, std::string>> environment;
  std::string workingDirectory;              // empty: the test's own
  std::optional<std::string> standardInput;  // fed to the child, then closed; none: /dev/null
  int timeoutSeconds = 30;                   // then the child is killed (SIGKILL)
  // >= 0: the child runs as this user and group (a test run as root drops its rights, so that
  // a file without read permission is unreadable for the program too).
  int userId = -1;
};

struct ProgramResult {
  bool started = false;   // false when the program could not be executed
  bool timedOut = false;
  int exitStatus = -1;    // -1 when a signal ended the child
  int signal = 0;         // the signal that ended the child, 0 for a normal exit
  std::string standardOutput;
  std::string standardError;
};

// Starts the child, feeds its standard input, collects standard output and standard error,
// and waits for its end or the timeout.
ProgramResult RunProgram(const ProgramRun& run);

}  // namespace tx::testing
