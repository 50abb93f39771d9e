// tx_scripted_caller SCRIPT PROGRAM [ARG...]: a caller who follows a script, on PROGRAM's line.
// Prints what reaches the caller's screen (CP437 as UTF-8, each line after "  | "), so a reader
// sees the dialogue as the caller saw it. SCRIPT has one step a line:
//   expect TEXT   wait until TEXT has come since the last match (at most 20 s, else the run is
//                 stopped: exit status 124)
//   send TEXT     type TEXT; \r is Enter, \e Escape, \xHH any byte, \\ a backslash
//   hangup        the caller's modem drops the line
// Lines that are empty or begin with "#" are notes. Exit status: the program's.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tests/callers/program_on_line.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

struct Screen {
  std::string received;  // everything so far
  size_t matched = 0;    // where the next expect starts looking
  bool lineOpen = false;
};

void Show(Screen& screen, const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\r') continue;
    if (!screen.lineOpen) out += "  | ";
    screen.lineOpen = c != '\n';
    out += c == '\n' ? std::string("\n") : tx::platform::Cp437ToUtf8(std::string(1, c));
  }
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

// Takes what waits on the line within `waitMs`; false when the line is down.
bool Receive(tx::testing::ProgramOnLine& run, Screen& screen, int waitMs) {
  pollfd line{run.master, POLLIN, 0};
  if (poll(&line, 1, waitMs) <= 0) return true;
  char buffer[4096];
  ssize_t got = read(run.master, buffer, sizeof buffer);
  if (got <= 0) return false;
  std::string bytes(buffer, static_cast<size_t>(got));
  screen.received += bytes;
  Show(screen, bytes);
  return true;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    if (next == 'r') out += '\r';
    else if (next == 'n') out += '\n';
    else if (next == 'e') out += '\x1b';
    else if (next == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else out += next;
  }
  return out;
}

bool Expect(tx::testing::ProgramOnLine& run, Screen& screen, const std::string& text) {
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    size_t at = screen.received.find(text, screen.matched);
    if (at != std::string::npos) {
      screen.matched = at + text.size();
      return true;
    }
    if (!Receive(run, screen, 50)) break;
  }
  return false;
}

bool RunStep(tx::testing::ProgramOnLine& run, Screen& screen, const std::string& step) {
  if (step.empty() || step[0] == '#') return true;
  if (step.rfind("expect ", 0) == 0) return Expect(run, screen, Unescape(step.substr(7)));
  if (step.rfind("send ", 0) == 0) return tx::testing::WriteAll(run.master, Unescape(step.substr(5)));
  if (step == "hangup") {
    close(run.master);
    run.master = -1;
    return true;
  }
  std::fprintf(stderr, "tx_scripted_caller: not a step: %s\n", step.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tx_scripted_caller SCRIPT PROGRAM [ARG...]\n");
    return 2;
  }
  std::ifstream script(argv[1]);
  if (!script) {
    std::fprintf(stderr, "tx_scripted_caller: cannot read %s\n", argv[1]);
    return 2;
  }
  tx::testing::ProgramOnLine run;
  if (!tx::testing::StartOnLine({argv + 2, argv + argc}, {}, "", -1, run)) {
    std::fprintf(stderr, "tx_scripted_caller: cannot start %s: %s\n", argv[2], std::strerror(errno));
    return 2;
  }
  Screen screen;
  std::string step;
  while (std::getline(script, step)) {
    if (RunStep(run, screen, step)) continue;
    std::fprintf(stderr, "\ntx_scripted_caller: step failed: %s\n", step.c_str());
    kill(run.pid, SIGKILL);
    tx::testing::WaitForEnd(run);
    return 124;
  }
  int status = 0;
  while (!tx::testing::Ended(run, status)) {
    if (run.master >= 0 && !Receive(run, screen, 50)) {
      close(run.master);
      run.master = -1;
    } else if (run.master < 0) {
      usleep(20000);
    }
  }
  // What the program sent just before its end.
  while (run.master >= 0) {
    pollfd line{run.master, POLLIN, 0};
    if (poll(&line, 1, 0) <= 0 || !Receive(run, screen, 0)) break;
  }
  if (screen.lineOpen) std::fputc('\n', stdout);
  tx::testing::CloseLine(run);
  return status;
}
