// tx_caller_bridge [--screen TTY] PROGRAM [ARG...]: the user's own terminal becomes the caller's
// line of PROGRAM. The terminal goes raw for the run (keys go to the program as a caller's modem
// sends them, the program's texts come back as the caller sees them) and is put back at the end
// however the run ends. A terminal whose locale speaks UTF-8 shows the caller's code page 437 as
// UTF-8, and what is typed there goes back as code page 437. Ctrl+] hangs up. The node's local screen goes live to TTY (a second
// terminal), else nowhere; TX_SCREEN_DUMP keeps its last state in a file. Exit status: the
// program's.
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <fcntl.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/callers/program_on_line.h"
#include "tests/callers/terminal_code_page.h"

namespace {

constexpr char kHangUpKey = 0x1D;  // Ctrl+]

termios savedTerminal;
bool terminalRaw = false;
// The terminal speaks UTF-8 (its locale says so), not the caller's code page.
bool terminalUtf8 = false;
tx::testing::Utf8Keys typedKeys;

bool LocaleSpeaksUtf8() {
  return std::setlocale(LC_CTYPE, "") != nullptr &&
         std::string_view(nl_langinfo(CODESET)) == "UTF-8";
}

void RestoreTerminal() {
  if (terminalRaw) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
  terminalRaw = false;
}

void EndOnSignal(int number) {
  RestoreTerminal();
  ::signal(number, SIG_DFL);
  raise(number);
}

bool MakeTerminalRaw() {
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return false;
  termios raw = savedTerminal;
  cfmakeraw(&raw);
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return false;
  terminalRaw = true;
  std::atexit(RestoreTerminal);
  for (int number : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) ::signal(number, EndOnSignal);
  return true;
}

// Copies what waits on the caller's end to the terminal; false when nothing did.
bool ShowReceived(int master) {
  char buffer[4096];
  ssize_t got = read(master, buffer, sizeof buffer);
  if (got <= 0) return false;
  const std::string_view sent(buffer, static_cast<size_t>(got));
  tx::testing::WriteAll(STDOUT_FILENO,
                        terminalUtf8 ? tx::testing::Cp437ShownAsUtf8(sent) : std::string(sent));
  return true;
}

// Moves bytes both ways until the program ends; Ctrl+] (or the end of the terminal's input)
// hangs up: the caller's end of the line goes, the program sees the carrier lost.
int Bridge(tx::testing::ProgramOnLine& run) {
  bool connected = true;
  int status = 0;
  while (!tx::testing::Ended(run, status)) {
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {run.master, POLLIN, 0}};
    if (poll(watched, connected ? 2 : 0, 50) <= 0) continue;
    if (watched[1].revents & POLLIN) ShowReceived(run.master);
    if (!(watched[0].revents & (POLLIN | POLLHUP))) continue;
    char buffer[512];
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    std::string keys(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    size_t hangUp = keys.find(kHangUpKey);
    keys = keys.substr(0, hangUp);
    tx::testing::WriteAll(run.master,
                          terminalUtf8 ? tx::testing::KeysAsCp437(typedKeys, keys) : keys);
    if (got <= 0 || hangUp != std::string::npos) {
      close(run.master);
      run.master = -1;
      connected = false;
    }
  }
  if (connected) {
    fcntl(run.master, F_SETFL, O_NONBLOCK);
    while (ShowReceived(run.master)) {
    }
  }
  tx::testing::CloseLine(run);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  int screen = -1;
  if (argc > 2 && std::strcmp(argv[1], "--screen") == 0) {
    screen = open(argv[2], O_WRONLY | O_NOCTTY);
    if (screen < 0) {
      std::fprintf(stderr, "tx_caller_bridge: cannot open %s: %s\n", argv[2], std::strerror(errno));
      return 2;
    }
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: tx_caller_bridge [--screen TTY] PROGRAM [ARG...]\n");
    return 2;
  }
  if (!isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "tx_caller_bridge: standard input is not a terminal\n");
    return 2;
  }
  terminalUtf8 = LocaleSpeaksUtf8();
  std::vector<std::string> program(argv + first, argv + argc);
  tx::testing::ProgramOnLine run;
  if (!tx::testing::StartOnLine(program, {}, "", screen, run)) {
    std::fprintf(stderr, "tx_caller_bridge: cannot start %s: %s\n", argv[first], std::strerror(errno));
    return 2;
  }
  if (!MakeTerminalRaw()) {
    std::fprintf(stderr, "tx_caller_bridge: cannot set the terminal raw: %s\n", std::strerror(errno));
  }
  int status = Bridge(run);
  RestoreTerminal();
  return status;
}
