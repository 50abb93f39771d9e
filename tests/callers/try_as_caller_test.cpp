// tools/try-as-caller.sh on a pseudo-terminal standing for the user's own terminal: the program's
// texts reach it as the caller's line, and the terminal's settings are the same afterwards.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/callerlink/caller_line.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace tx::testing {
namespace {

struct Session {
  std::string output;
  int exitStatus = -1;
};

// Runs the script with `terminal` as its standard input, output and error; reads everything it
// shows until it ends.
Session RunOnTerminal(PtyCaller& terminal, const std::vector<std::string>& arguments) {
  std::string script = std::string(TX_SOURCE_DIR) + "/tools/try-as-caller.sh";
  std::string build = std::filesystem::path(TX_BIN_DIR).parent_path().string();
  pid_t child = fork();
  if (child == 0) {
    for (int fd : {0, 1, 2}) dup2(terminal.slave(), fd);
    setenv("TX_BUILD", build.c_str(), 1);
    std::vector<char*> argv = {const_cast<char*>("bash"), script.data()};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("bash", argv.data());
    _exit(127);
  }
  Session session;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) session.output += terminal.ReceiveAll(std::chrono::milliseconds(20));
  session.output += terminal.ReceiveAll(std::chrono::milliseconds(20));
  session.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return session;
}

TEST(TryAsCaller, TheTerminalIsTheCallersLineAndComesBackAsItWas) {
  TempDir board;
  ProgramRun layout;
  layout.program = std::string(TX_BIN_DIR) + "/txboard";
  layout.arguments = {"init", board.path().string()};
  ASSERT_EQ(RunProgram(layout).exitStatus, 0);
  PtyCaller terminal;
  const termios before = terminal.Settings();

  Session session = RunOnTerminal(terminal, {"--board", board.path().string(), "txpostdl"});
  EXPECT_EQ(session.exitStatus, 0) << session.output;
  EXPECT_NE(session.output.find("Simulated transfer: README.TXT and LIST.COM"), std::string::npos)
      << session.output;
  // What txpostdl sends its caller arrives on this terminal.
  EXPECT_NE(session.output.find("Your User Record Has Been Updated With Any Downloads You Recieved!"),
            std::string::npos) << session.output;
  EXPECT_NE(session.output.find("txpostdl ended with exit status 0"), std::string::npos)
      << session.output;
  EXPECT_TRUE(SameSettings(before, terminal.Settings())) << "the terminal stays raw";
  EXPECT_TRUE(std::filesystem::exists(board.path() / "SCREEN.TXT"));
}

TEST(TryAsCaller, AnUnknownProgramGetsTheUsage) {
  PtyCaller terminal;
  Session session = RunOnTerminal(terminal, {"txnothing"});
  EXPECT_EQ(session.exitStatus, 2);
  EXPECT_NE(session.output.find("usage:"), std::string::npos) << session.output;
}

}  // namespace
}  // namespace tx::testing
