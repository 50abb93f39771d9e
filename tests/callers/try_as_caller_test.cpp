// tools/try-as-caller.sh on a pseudo-terminal standing for the user's own terminal: the program's
// texts reach it as the caller's line, and the terminal's settings are the same afterwards.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/callerlink/caller_line.h"
#include "tests/support/binary_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace tx::testing {
namespace {

struct Session {
  std::string output;
  int exitStatus = -1;
};

// The user at the terminal: once `shown` has appeared (after what the steps before waited for),
// types `keys`.
struct Step {
  std::string shown;
  std::string keys;
};

// Runs the script with `terminal` as its standard input, output and error, in the locale
// `locale`; plays `steps` and reads everything it shows until it ends.
Session RunOnTerminal(PtyCaller& terminal, const std::vector<std::string>& arguments,
                      const std::vector<Step>& steps = {}, const char* locale = "C") {
  std::string script = std::string(TX_SOURCE_DIR) + "/tools/try-as-caller.sh";
  std::string build = std::filesystem::path(TX_BIN_DIR).parent_path().string();
  pid_t child = fork();
  if (child == 0) {
    for (int fd : {0, 1, 2}) dup2(terminal.slave(), fd);
    setenv("TX_BUILD", build.c_str(), 1);
    setenv("LC_ALL", locale, 1);
    std::vector<char*> argv = {const_cast<char*>("bash"), script.data()};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("bash", argv.data());
    _exit(127);
  }
  Session session;
  size_t step = 0, matched = 0;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) kill(child, SIGKILL);
    session.output += terminal.ReceiveAll(std::chrono::milliseconds(20));
    const size_t at = step < steps.size() ? session.output.find(steps[step].shown, matched)
                                          : std::string::npos;
    if (at != std::string::npos) {
      matched = at + steps[step].shown.size();
      terminal.Type(steps[step++].keys);
    }
  }
  session.output += terminal.ReceiveAll(std::chrono::milliseconds(20));
  session.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_EQ(step, steps.size()) << "the steps played";
  return session;
}

std::string NewSampleBoard(const TempDir& board) {
  ProgramRun layout;
  layout.program = std::string(TX_BIN_DIR) + "/txboard";
  layout.arguments = {"init", board.path().string()};
  EXPECT_EQ(RunProgram(layout).exitStatus, 0);
  return board.path().string();
}

TEST(TryAsCaller, TheTerminalIsTheCallersLineAndComesBackAsItWas) {
  TempDir board;
  NewSampleBoard(board);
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

TEST(TryAsCaller, TheReadmesVisitOnOneBoardIsShownInUtf8AndCountsItsDownloads) {
  TempDir board;
  const std::string dir = NewSampleBoard(board);
  const std::string prompt = "Save Upload's To Which Area (\"?\" For Choices)? ";
  const std::string box = "Please Enter Your File Description Here!";
  PtyCaller terminal;
  const char* const utf8 = "C.UTF-8";
  EXPECT_EQ(RunOnTerminal(terminal, {"--board", dir, "txsetul"}, {{prompt, "3\r"}}, utf8)
                .exitStatus,
            0);
  const Session upload = RunOnTerminal(
      terminal, {"--board", dir, "txpostul"},
      {{"Press ENTER", "\r"}, {box, "My own game\r"}, {"Press ENTER", "\r"},
       {box, "Notes on it\r"}},
      utf8);
  EXPECT_EQ(upload.exitStatus, 0) << upload.output;
  // The box's corners and lines as their characters, never as the code page's bytes.
  EXPECT_NE(upload.output.find("\u250c\u2500\u2500\u2500\u2500      " + box +
                               "     \u2500\u2500\u2500\u2500\u2500\u2510"),
            std::string::npos)
      << upload.output;
  EXPECT_EQ(upload.output.find('\xDA'), std::string::npos);
  const Session download = RunOnTerminal(terminal, {"--board", dir, "txpostdl"}, {}, utf8);
  EXPECT_EQ(download.exitStatus, 0) << download.output;

  // One transfer both ways: txpostul took its uploads, txpostdl counted its downloads.
  const std::string activity = ReadBinaryFile(board.path() / "ACTIVITY.001");
  for (const char* line : {"      - Desc: My own game\r\n", "      - Desc: Notes on it\r\n",
                           "      * File [README.TXT] downloaded from (Area 1) via BiXfer",
                           "      * File [LIST.COM] downloaded from (Area 2) via BiXfer"}) {
    EXPECT_NE(activity.find(line), std::string::npos) << line << "\n" << activity;
  }
  EXPECT_FALSE(std::filesystem::exists(board.path() / "STATUS.LOG"));
}

TEST(TryAsCaller, AnUnknownProgramGetsTheUsage) {
  PtyCaller terminal;
  Session session = RunOnTerminal(terminal, {"txnothing"});
  EXPECT_EQ(session.exitStatus, 2);
  EXPECT_NE(session.output.find("usage:"), std::string::npos) << session.output;
}

}  // namespace
}  // namespace tx::testing
