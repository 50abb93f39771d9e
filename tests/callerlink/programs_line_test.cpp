// The four programs take the caller's line over at start-up and give it back at their end, the
// way the board runs them: a pseudo-terminal named by TX_COM1, or a socket handed over as fd:K.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/callerlink/caller_line.h"
#include "tests/frame/board_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_dump.h"
#include "tests/support/temp_dir.h"

namespace tx::testing {
namespace {

const char* const kAllPrograms[] = {"txpostul", "txpostdl", "txsetul", "txsetdl"};
constexpr uint16_t kSampleUserTailCount = 10;  // txboard's user records
constexpr std::string_view kUploadAreaPrompt = " Save Upload's To Which Area (\"?\" For Choices)? ";

// The caller's side of TXSETUL's question: once the prompt reached the caller, he erases what he
// typed ahead and answers area 1. What reached him stays in `received`.
class AreaAnswer {
 public:
  AreaAnswer(PtyCaller& caller, const std::string& program) {
    if (program != "txsetul") return;
    thread_ = std::thread([this, &caller] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (received.find(kUploadAreaPrompt) == std::string::npos &&
             std::chrono::steady_clock::now() < deadline) {
        received += caller.Receive(1, std::chrono::milliseconds(100));
      }
      caller.Type("\x7f\x7f\x7f\x7f\x7f" "1\r");
    });
  }
  ~AreaAnswer() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::string received;

 private:
  std::thread thread_;
};

class ProgramsOnTheLine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(boardDir);
    // C:\DB\, where the programs create ALLFILES. ALLUSERS is that of txboard's sample board,
    // so TXSETUL knows the node's caller, Alice Caller, and takes his upload area.
    std::filesystem::create_directory(dir / "DB");
    ProgramRun init;
    init.program = std::string(TX_BIN_DIR) + "/txboard";
    init.arguments = {"init", dir / "sample"};
    ASSERT_EQ(RunProgram(init).exitStatus, 0);
    for (const char* extension : {".DAT", ".IX", ".DIA"}) {
      std::filesystem::copy_file(dir / (std::string("sample/DB/ALLUSERS") + extension),
                                 dir / (std::string("DB/ALLUSERS") + extension));
    }
    BoardFixture board = SampleBoard("C:\\BBS\\");
    board.makewild.userTailCount = kSampleUserTailCount;
    WriteBoard(boardDir, board);
    // "X", the set-up programs' parameter: the transfer program's configuration.
    std::ofstream(boardDir + "/X") << "-UC:\\OLD\\\r\n";
    // The post-processors' status log, away from the working directory so no run erases it.
    std::filesystem::create_directory(dir / "BIXFER");
    std::ofstream(dir / "BIXFER/STATUS.LOG") << "";
    // The upload area TXSETUL left for the default node 1, which TXPOSTUL reads.
    std::ofstream(boardDir + "/TARNX.001") << std::string("\x01\x00", 2);
  }

  ProgramResult Run(const std::string& program, const std::string& port,
                    const std::string& device) {
    return RunProgram(RunOn(program, device, port));
  }

  ProgramRun RunOn(const std::string& program, const std::string& device,
                   const std::string& port = "1") {
    ProgramRun run;
    run.program = std::string(TX_BIN_DIR) + "/" + program;
    run.arguments = {program.rfind("txpost", 0) == 0 ? "C:\\BIXFER\\STATUS.LOG" : "X"};
    run.environment = {{"TX_DRIVE_C", dir.path().string()},
                       {"HOMEPATH", "C:\\BBS\\"},
                       {"WCPORTID", port},
                       {"TX_COM1", device}};
    run.workingDirectory = boardDir;
    return run;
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
    AreaAnswer answer(caller, program);
    const ProgramResult result = Run(program, "1", caller.slavePath());
    answer.Join();
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(caller.Waiting(), 0u);
    EXPECT_TRUE(SameSettings(caller.Settings(), found));
  }
}

TEST_F(ProgramsOnTheLine, AFatalStopAfterThePortOpenedGivesTheLineBackAsFound) {
  // An ALLUSERS.DAT that is no database: the open after the port's step stops the program.
  std::ofstream(dir / "DB/ALLUSERS.DAT") << "not a database";
  for (const char* program : kAllPrograms) {
    SCOPED_TRACE(program);
    PtyCaller caller;
    caller.SetSettings(BoardSettings(caller.Settings()));
    const termios found = caller.Settings();
    ProgramRun run = RunOn(program, caller.slavePath());
    run.environment.emplace_back("TX_SCREEN_DUMP", dir / "screen.txt");
    const ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    // The user database opens after the port's step.
    EXPECT_EQ(ReadScreenDump(dir / "screen.txt").TextAt(20, 21, 18), "open user database");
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

// Runs `program` with standard input and output on `terminal`, the way a board that hands the
// caller over on them does. Answers the exit status.
int RunWithStdioOn(PtyCaller& terminal, const std::string& program,
                   const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment,
                   const std::string& workingDirectory) {
  std::vector<std::string> argv = {std::string(TX_BIN_DIR) + "/" + program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) envp.push_back(std::string(name) + "=" + value);
  }
  for (const auto& [name, value] : environment) envp.push_back(name + "=" + value);
  pid_t child = fork();
  if (child == 0) {
    dup2(terminal.slave(), STDIN_FILENO);
    dup2(terminal.slave(), STDOUT_FILENO);
    close_range(3, ~0U, 0);  // the terminals' other sides stay with the test
    if (chdir(workingDirectory.c_str()) != 0) _exit(126);
    std::vector<char*> args, env;
    for (std::string& a : argv) args.push_back(a.data());
    for (std::string& e : envp) env.push_back(e.data());
    args.push_back(nullptr);
    env.push_back(nullptr);
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  int status = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) kill(child, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The live mirror starts by clearing the terminal it shows the screen on.
bool GotTheMirror(const std::string& received) {
  return received.find("\x1b[2J") != std::string::npos;
}

TEST_F(ProgramsOnTheLine, TheLocalScreenNeverReachesACallerOnStandardOutput) {
  for (const char* program : kAllPrograms) {
    for (bool withParameter : {true, false}) {
      std::vector<std::string> arguments;
      if (withParameter) arguments.push_back("X");
      PtyCaller caller;
      for (const std::string& named : {std::string("fd:1"), caller.slavePath()}) {
        SCOPED_TRACE(std::string(program) + " TX_COM1=" + named +
                     (withParameter ? "" : ", usage screen"));
        const std::map<std::string, std::string> environment = {
            {"TX_DRIVE_C", dir.path().string()}, {"HOMEPATH", "C:\\BBS\\"},
            {"WCPORTID", "1"}, {"TX_COM1", named}};
        AreaAnswer answer(caller, withParameter ? program : "");
        EXPECT_EQ(RunWithStdioOn(caller, program, arguments, environment, boardDir), 0);
        answer.Join();
        EXPECT_FALSE(GotTheMirror(answer.received +
                                  caller.ReceiveAll(std::chrono::milliseconds(20))));
      }
      SCOPED_TRACE(std::string(program) + " on a console of its own" +
                   (withParameter ? "" : ", usage screen"));
      PtyCaller console;
      const std::map<std::string, std::string> environment = {
          {"TX_DRIVE_C", dir.path().string()}, {"HOMEPATH", "C:\\BBS\\"},
          {"WCPORTID", "1"}, {"TX_COM1", caller.slavePath()}};
      AreaAnswer answer(caller, withParameter ? program : "");
      EXPECT_EQ(RunWithStdioOn(console, program, arguments, environment, boardDir), 0);
      answer.Join();
      EXPECT_TRUE(GotTheMirror(console.ReceiveAll(std::chrono::milliseconds(20))));
      EXPECT_FALSE(GotTheMirror(answer.received +
                                caller.ReceiveAll(std::chrono::milliseconds(20))));
    }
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
