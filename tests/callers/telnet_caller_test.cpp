// A caller with Debian's own telnet client against a small board of the test's: the board
// listens on a loopback port, negotiates echo and suppress-go-ahead as boards do, and runs
// txsetul and txpostul on the connection it accepted (TX_COM1=telnet:K). The test is the user
// at the client's terminal, a pseudo-terminal.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "tests/callerlink/caller_line.h"
#include "tests/support/binary_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace tx::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD, IAC DO SUPPRESS-GO-AHEAD: the board echoes, and both
// sides work a character at a time; IAC DO NAWS: the client tells its window size, now and
// whenever it changes (80 columns is the byte "P", 100 is "d": keys, were they not taken out).
const std::string kBoardNegotiation = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfd\x1f";

bool HaveTelnet() { return std::system("command -v telnet >/dev/null 2>&1") == 0; }

// The board's listening socket on the loopback.
class Listener {
 public:
  Listener() : socket_(ListenOnLoopback(port_)) {}
  ~Listener() { close(socket_); }
  bool ok() const { return socket_ >= 0; }
  int port() const { return port_; }
  // The caller's connection, left open for the programs the board runs.
  int Accept() const { return accept(socket_, nullptr, nullptr); }

 private:
  int port_ = 0;
  int socket_ = -1;
};

// The user's terminal: what the client shows arrives on the pseudo-terminal's master.
class User {
 public:
  explicit User(PtyCaller& terminal) : terminal_(terminal) {}

  // Starts `telnet 127.0.0.1 PORT` on the terminal, its controlling terminal.
  pid_t StartClient(int port) {
    const std::string portText = std::to_string(port);
    Resize(80, 25);
    const pid_t child = fork();
    if (child == 0) {
      setsid();
      for (int fd : {0, 1, 2}) dup2(terminal_.slave(), fd);
      ioctl(0, TIOCSCTTY, 0);
      close_range(3, ~0U, 0);
      setenv("TERM", "ansi", 1);
      execlp("telnet", "telnet", "127.0.0.1", portText.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return child;
  }

  // Waits until `text` is shown after what was waited for before.
  bool WaitFor(const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      const size_t at = shown_.find(text, matched_);
      if (at != std::string::npos) {
        matched_ = at + text.size();
        return true;
      }
      shown_ += terminal_.Receive(1, std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "not shown: " << text << "\nshown: " << shown_;
    return false;
  }

  void Type(const std::string& keys) { terminal_.Type(keys); }
  // Types `keys` once `shown` is shown.
  void Answer(const std::string& shown, const std::string& keys) {
    if (WaitFor(shown)) Type(keys);
  }

  // The user changes the window's size: the client is told (SIGWINCH).
  void Resize(unsigned short columns, unsigned short rows) {
    const winsize size{rows, columns, 0, 0};
    EXPECT_EQ(ioctl(terminal_.slave(), TIOCSWINSZ, &size), 0);
  }

 private:
  PtyCaller& terminal_;
  std::string shown_;
  size_t matched_ = 0;
};

class TelnetCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTelnet()) GTEST_SKIP() << "no telnet client here (the package telnet)";
    ProgramRun init;
    init.program = std::string(TX_BIN_DIR) + "/txboard";
    init.arguments = {"init", board.path().string()};
    ASSERT_EQ(RunProgram(init).exitStatus, 0);
  }

  // `program` of node 1 on the caller's connection, as the board runs it.
  std::future<ProgramResult> Start(const std::string& program, const std::string& parameter,
                                   int connection) {
    ProgramRun run;
    run.program = std::string(TX_BIN_DIR) + "/" + program;
    run.arguments = {parameter};
    run.environment = {{"TX_DRIVE_C", board.path().string()},
                       {"HOMEPATH", "C:\\"},
                       {"WCNODEID", "1"},
                       {"WCPORTID", "1"},
                       {"TX_COM1", "telnet:" + std::to_string(connection)}};
    run.workingDirectory = board.path().string();
    return std::async(std::launch::async, [run] { return RunProgram(run); });
  }

  // What the transfer program leaves after the caller sent `names` into the upload directory.
  void SimulateUpload(const std::vector<std::string>& names) {
    std::string log;
    for (const std::string& name : names) {
      ASSERT_TRUE(WriteBinaryFile(board / ("FILES/UPLOADS/" + name), std::string(1000, 'u')));
      std::string line = "H";
      line.resize(19, ' ');
      line += "1820";
      line.resize(50, ' ');
      log += line + "C:\\FILES\\UPLOADS\\" + name + " 0 0\r\n";
    }
    ASSERT_TRUE(WriteBinaryFile(board / "STATUS.LOG", log));
  }

  std::string Read(const std::string& name) { return ReadBinaryFile(board / name); }

  // The description `txdb files` lists for `name`.
  std::string ListedDescription(const std::string& name) {
    ProgramRun files;
    files.program = std::string(TX_BIN_DIR) + "/txdb";
    files.arguments = {"files", board / "DB/ALLFILES"};
    std::istringstream lines(RunProgram(files).standardOutput);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string number, listed, area, size, downloads;
      words >> number >> listed >> area >> size >> downloads;
      if (listed != name) continue;
      std::string description;
      std::getline(words >> std::ws, description);
      return description;
    }
    return "(not listed)";
  }

  TempDir board;
};

TEST_F(TelnetCaller, ARealClientChoosesTheAreaAndDescribesBothUploads) {
  Listener listener;
  ASSERT_TRUE(listener.ok());
  PtyCaller terminal;
  User user(terminal);
  const pid_t client = user.StartClient(listener.port());
  ASSERT_GT(client, 0);
  const int connection = listener.Accept();
  ASSERT_GE(connection, 0);
  ASSERT_EQ(send(connection, kBoardNegotiation.data(), kBoardNegotiation.size(), 0),
            static_cast<ssize_t>(kBoardNegotiation.size()));

  // Before the upload: area 3, New Uploads. The client's answers to the board's negotiation
  // arrive meanwhile, and reach no prompt.
  auto setUp = Start("txsetul", "C:\\BIXFER.CFG", connection);
  const std::string prompt = " Save Upload's To Which Area (\"?\" For Choices)? ";
  user.Answer(prompt, "?");
  user.WaitFor("3) - New Uploads");
  user.Answer(prompt, "3\r");
  const ProgramResult setUpResult = setUp.get();
  EXPECT_EQ(setUpResult.exitStatus, 0) << setUpResult.standardError;
  EXPECT_EQ(Read("TARNX.001"), std::string("\x03\x00", 2));
  EXPECT_NE(Read("BIXFER.CFG").find("-UC:\\FILES\\UPLOADS\\\r\n"), std::string::npos)
      << Read("BIXFER.CFG");

  // After the upload: a description for each file.
  SimulateUpload({"SPACEWAR.ZIP", "NOTES.TXT"});
  const std::string activity = Read("ACTIVITY.001");
  auto post = Start("txpostul", "C:\\STATUS.LOG", connection);
  const std::string wait = "Press ENTER to Add File Description";
  const std::string box = "Please Enter Your File Description Here!";
  user.Answer(wait, "\r");
  user.Answer(box, "Space war");
  user.WaitFor("Space war");
  user.Resize(100, 40);  // the client sends its new size in the middle of the description
  user.Type(" for two players\r");
  user.WaitFor(" for two players");
  user.Answer(wait, "\r");
  user.Answer(box, "The sysop's notes, 2nd ed.\r");
  user.WaitFor("The sysop's notes, 2nd ed.");
  user.WaitFor("Your Files Have Been Added An User Record Updated For Any Uploads Made ");
  const ProgramResult postResult = post.get();
  EXPECT_EQ(postResult.exitStatus, 0) << postResult.standardError;

  // The board hangs up: the client ends.
  close(connection);
  user.WaitFor("Connection closed by foreign host.");
  int status = 0;
  for (int tries = 0; tries < 500 && waitpid(client, &status, WNOHANG) == 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (waitpid(client, &status, WNOHANG) == 0) {
    kill(client, SIGKILL);
    waitpid(client, &status, 0);
  }

  EXPECT_EQ(ListedDescription("SPACEWAR.ZIP"), "Space war for two players");
  EXPECT_EQ(ListedDescription("NOTES.TXT"), "The sysop's notes, 2nd ed.");
  EXPECT_EQ(Read("ACTIVITY.001"),
            activity +
                "      * File [SPACEWAR.ZIP] UPLOADED via BiXfer into New Uploads\r\n"
                "      - Desc: Space war for two players\r\n"
                "      * File [NOTES.TXT] UPLOADED via BiXfer into New Uploads\r\n"
                "      - Desc: The sysop's notes, 2nd ed.\r\n");
}

}  // namespace
}  // namespace tx::testing
