// tx_scripted_caller SCRIPT PROGRAM [ARG...]: a caller who follows SCRIPT (caller_session.h:
// "expect TEXT", "send TEXT", "hangup") on PROGRAM's line. Prints what reached the caller's
// screen, CP437 as UTF-8, each line after "  | ", so a reader sees the dialogue as the caller
// saw it. Exit status: the program's; 124 when an expected text did not come.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/cp437.h"
#include "tests/callers/caller_session.h"

namespace {

// The caller's screen as text: carriage returns go, a backspace takes back the last character.
void Show(const std::string& received) {
  std::string line;
  auto flush = [&line] {
    std::printf("  | %s\n", tx::platform::Cp437ToUtf8(line).c_str());
    line.clear();
  };
  for (char c : received) {
    if (c == '\n') {
      flush();
    } else if (c == '\b') {
      if (!line.empty()) line.pop_back();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) flush();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tx_scripted_caller SCRIPT PROGRAM [ARG...]\n");
    return 2;
  }
  std::ifstream file(argv[1]);
  std::stringstream script;
  script << file.rdbuf();
  tx::testing::SessionPlan plan;
  plan.argv.assign(argv + 2, argv + argc);
  std::string bad;
  if (!file || !tx::testing::ParseSteps(script.str(), plan.steps, bad)) {
    std::fprintf(stderr, "tx_scripted_caller: cannot read %s%s%s\n", argv[1],
                 bad.empty() ? "" : ": not a step: ", bad.c_str());
    return 2;
  }
  tx::testing::SessionResult result = tx::testing::RunSession(plan);
  if (!result.started) {
    std::fprintf(stderr, "tx_scripted_caller: cannot start %s\n", argv[2]);
    return 2;
  }
  Show(result.received);
  if (result.stepFailed) {
    std::fprintf(stderr, "tx_scripted_caller: \"%s\" did not come\n", result.failedStep.c_str());
    return 124;
  }
  return result.status;
}
