// One caller's session with a program on its line, run to its end: the caller waits for texts
// and types keys as a list of steps says, and may have the program killed at a chosen moment
// (a node that crashes). Used by tx_scripted_caller (the demo) and the soak.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace tx::testing {

struct CallerStep {
  // Kill: the node dies here (SIGKILL), at a known point of the dialogue.
  enum Kind { Expect, Send, HangUp, Kill } kind;
  std::string text;  // Expect: a text that must come (after the last one found); Send: keys
};

struct SessionResult {
  bool started = false;
  int status = -1;         // exit status, or 128 + the signal
  bool killed = false;     // ended by the session's own SIGKILL (not by another's)
  bool stepFailed = false; // an expected text did not come in time (the program was killed)
  std::string failedStep;
  std::string received;    // every byte that reached the caller
};

struct SessionPlan {
  std::vector<std::string> argv;         // argv[0] a path
  std::vector<std::string> environment;  // NAME=VALUE added to the process's own
  std::string directory;                 // the program's working directory
  std::vector<CallerStep> steps;
  int patienceSeconds = 20;  // for each expected text
  int killAfterMs = -1;      // >= 0: SIGKILL that long after the start, wherever it is
  // When set, holds the program's process id while it runs and -1 before and after (cleared
  // before the ended process is reaped, so the id never names another process), for another
  // thread that may kill it.
  std::atomic<int>* runningPid = nullptr;
};

SessionResult RunSession(const SessionPlan& plan);

// Steps written one a line: "expect TEXT", "send TEXT" (\r Enter, \e Escape, \xHH a byte,
// \\ a backslash), "hangup"; empty lines and lines beginning with "#" are notes. False, with
// `bad` the line, when a line is none of these.
bool ParseSteps(const std::string& script, std::vector<CallerStep>& steps, std::string& bad);

}  // namespace tx::testing
