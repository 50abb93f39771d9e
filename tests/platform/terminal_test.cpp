// The live mirror and the local keyboard on a real pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/process_end.h"
#include "platform/screen.h"
#include "tests/support/temp_dir.h"

namespace tx::platform {
namespace {

struct Terminal {
  int master = -1;
  pid_t child = -1;
};

// Everything the child writes to the terminal until it ends; `input` goes in piece by piece.
std::string Converse(const Terminal& terminal, const std::vector<std::string>& input) {
  std::string output;
  char buffer[4096];
  size_t next = 0;
  for (;;) {
    pollfd ready{terminal.master, POLLIN, 0};
    int events = poll(&ready, 1, 100);
    if (events > 0) {
      ssize_t got = read(terminal.master, buffer, sizeof buffer);
      if (got <= 0) break;  // the child closed its side
      output.append(buffer, static_cast<size_t>(got));
    } else if (next < input.size()) {
      EXPECT_EQ(ssize_t(input[next].size()),
                write(terminal.master, input[next].data(), input[next].size()));
      ++next;
    } else if (events == 0 && waitpid(terminal.child, nullptr, WNOHANG) != 0) {
      break;
    }
  }
  return output;
}

int ExitStatus(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(Terminal, MirrorsTheScreenAndTranslatesKeys) {
  tx::testing::TempDir temp;
  std::string keysPath = temp / "keys";
  Terminal terminal;
  terminal.child = forkpty(&terminal.master, nullptr, nullptr, nullptr);
  ASSERT_GE(terminal.child, 0);
  if (terminal.child == 0) {
    StartScreen();
    WriteAt("\xC9\xCD", 1, 1, 12);
    std::ofstream keys(keysPath, std::ios::binary);
    for (int i = 0; i < 16; ++i) keys << static_cast<char>(ReadKey());
    keys.close();
    EndProcess(KeyPressed() ? 1 : 0);
  }
  std::string output =
      Converse(terminal, {"\x1b[A", "x", "\x1bOP", "\x7f", "\x1b[15~\x1b[1;5D", "\x1b", "q\r",
                          "\x03", std::string(1, '\0')});
  EXPECT_EQ(0, ExitStatus(terminal.child));
  EXPECT_NE(std::string::npos, output.find("\x1b[0;91;40m\u2554\u2550")) << output;
  // Up, x, F1, backspace, F5, Ctrl+Left, a lone Esc, q, Enter, Ctrl+C (a key, never a signal
  // that would end the run in the middle of its work), Ctrl+@ (the PC's extended key 0, 3).
  std::vector<int> expected = {0, 72, 'x', 0, 59, 8, 0, 63, 0, 75, 27, 'q', 13, 3, 0, 3};
  std::string keys = FileText(keysPath);
  EXPECT_EQ(expected, std::vector<int>(keys.begin(), keys.end()));
  termios settings;
  ASSERT_EQ(0, tcgetattr(terminal.master, &settings));
  EXPECT_TRUE(settings.c_lflag & ICANON);  // put back at the end
  EXPECT_TRUE(settings.c_lflag & ECHO);
  close(terminal.master);
}

TEST(Terminal, CallersLineGetsNoMirrorAndGivesNoLocalKeys) {
  Terminal terminal;
  terminal.child = forkpty(&terminal.master, nullptr, nullptr, nullptr);
  ASSERT_GE(terminal.child, 0);
  if (terminal.child == 0) {
    StartScreen();
    SetCallerLineDescriptor(1);  // stdin is the same terminal, so also the caller's
    WriteAt("secret", 1, 1, 7);
    EchoLocal("local only");
    EndProcess(KeyPressed() || ReadKey() != 0 ? 1 : 0);
  }
  std::string output = Converse(terminal, {"k"});
  EXPECT_EQ(0, ExitStatus(terminal.child));
  EXPECT_EQ(std::string::npos, output.find("secret"));
  EXPECT_EQ(std::string::npos, output.find("local only"));
  close(terminal.master);
}

TEST(Terminal, AHungUpTerminalGivesNoMoreKeys) {
  tx::testing::TempDir temp;
  std::string keysPath = temp / "keys";
  Terminal terminal;
  terminal.child = forkpty(&terminal.master, nullptr, nullptr, nullptr);
  ASSERT_GE(terminal.child, 0);
  if (terminal.child == 0) {
    signal(SIGHUP, SIG_IGN);  // so the keyboard, not the signal, meets the hang-up
    std::ofstream keys(keysPath, std::ios::binary);
    keys << static_cast<char>(ReadKey());
    keys << static_cast<char>(ReadKey());  // waits until the hang-up, then answers 0
    keys.close();
    EndProcess(KeyPressed() ? 1 : 0);
  }
  ASSERT_EQ(1, write(terminal.master, "a", 1));
  usleep(200 * 1000);
  close(terminal.master);
  int status = -1;
  for (int waited = 0; waited < 500 && waitpid(terminal.child, &status, WNOHANG) == 0; ++waited) {
    usleep(10 * 1000);
  }
  if (status == -1) kill(terminal.child, SIGKILL);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(std::string("a\0", 2), FileText(keysPath));
}

}  // namespace
}  // namespace tx::platform
