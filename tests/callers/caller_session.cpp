/*
 * Plays a caller's steps against a program started on a line, and gathers what it sent, how it
 * ended and which step failed. RunSession takes the steps in order, then keeps reading until the
 * program has ended; ParseSteps makes such steps from a script. The helpers share one Line: reads
 * append to the received text, and a mark moves through it as expected texts are found. Waiting is
 * done in short polls, so that a planned kill and the program's end are noticed between reads.
 */
#include "tests/callers/caller_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "tests/callers/program_on_line.h"

namespace tx::testing {

namespace {

using Clock = std::chrono::steady_clock;

struct Line {
  ProgramOnLine run;
  SessionResult& result;
  // Meaningful only with killPlanned: a killAfterMs of -1 gives a moment already past.
  Clock::time_point killAt;
  bool killPlanned;
  std::atomic<int>* runningPid;
  size_t matched = 0;
  bool ended = false;
};

// True once the program has ended (its status then in the result).
bool HasEnded(Line& line) {
  if (line.ended) return true;
  siginfo_t info{};
  // WNOWAIT only looks: the process stays unreaped and its id taken until runningPid is cleared
  // below. si_pid stays 0 while it still runs.
  if (waitid(P_PID, static_cast<id_t>(line.run.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid == 0) {
    return false;
  }
  if (line.runningPid != nullptr) line.runningPid->store(-1);
  line.ended = Ended(line.run, line.result.status);
  return line.ended;
}

// Kills the program when its moment has come (unless it has ended); true when it was killed.
bool KillWhenDue(Line& line) {
  if (line.result.killed || !line.killPlanned || Clock::now() < line.killAt || HasEnded(line)) {
    return line.result.killed;
  }
  kill(line.run.pid, SIGKILL);
  line.result.killed = true;
  return true;
}

// Takes what waits on the line within `waitMs`; false when the line is down.
bool Receive(Line& line, int waitMs) {
  if (line.run.master < 0) return false;
  pollfd state{line.run.master, POLLIN, 0};
  // A timeout also answers true, so true does not mean that bytes came.
  if (poll(&state, 1, waitMs) <= 0) return true;
  char buffer[4096];
  ssize_t got = read(line.run.master, buffer, sizeof buffer);
  if (got <= 0) return false;
  line.result.received.append(buffer, static_cast<size_t>(got));
  return true;
}

bool Expect(Line& line, const std::string& text, int patienceSeconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(patienceSeconds);
  while (Clock::now() < deadline && !KillWhenDue(line)) {
    size_t at = line.result.received.find(text, line.matched);
    if (at != std::string::npos) {
      // The next search starts behind this match, so one arrival cannot satisfy two steps: in
      // "Name: Bob Name:" the first "Name:" sets the mark to 5, and the second is found at 10.
      line.matched = at + text.size();
      return true;
    }
    // An ended program sends nothing more once its line is read empty.
    bool ended = HasEnded(line);
    // The end was checked before this read, so a program's last words are still fetched and
    // searched; only a read that adds nothing gives up.
    size_t before = line.result.received.size();
    if (!Receive(line, ended ? 0 : 10)) break;
    if (ended && line.result.received.size() == before) break;
  }
  // A kill by the session itself does not count as a failed step.
  return line.result.killed;
}

bool RunStep(Line& line, const CallerStep& step, int patienceSeconds) {
  switch (step.kind) {
    case CallerStep::Expect:
      return Expect(line, step.text, patienceSeconds);
    case CallerStep::Send:
      return line.run.master < 0 || WriteAll(line.run.master, step.text);
    case CallerStep::HangUp:
      close(line.run.master);
      line.run.master = -1;
      return true;
    case CallerStep::Kill:
      if (!HasEnded(line)) kill(line.run.pid, SIGKILL);
      line.result.killed = true;
      return true;
  }
  return false;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    if (next == 'r') {
      out += '\r';
    } else if (next == 'e') {
      out += '\x1b';
    } else if (next == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += next;
    }
  }
  return out;
}

}  // namespace

SessionResult RunSession(const SessionPlan& plan) {
  SessionResult result;
  Line line{{}, result, Clock::now() + std::chrono::milliseconds(plan.killAfterMs),
            plan.killAfterMs >= 0, plan.runningPid};
  if (!StartOnLine(plan.argv, plan.environment, plan.directory, -1, line.run)) return result;
  result.started = true;
  if (plan.runningPid != nullptr) plan.runningPid->store(line.run.pid);
  for (const CallerStep& step : plan.steps) {
    if (line.result.killed) break;
    if (RunStep(line, step, plan.patienceSeconds)) continue;
    result.stepFailed = true;
    result.failedStep = step.text;
    // Once the program has been reaped its id may belong to another process, so it is no longer
    // signalled.
    if (!line.ended) kill(line.run.pid, SIGKILL);
    break;
  }
  // The rest of the run: what it sends until it ends, within the patience.
  const auto deadline = Clock::now() + std::chrono::seconds(plan.patienceSeconds);
  while (!HasEnded(line)) {
    KillWhenDue(line);
    if (!result.stepFailed && Clock::now() > deadline) {
      result.stepFailed = true;
      result.failedStep = "(the program's end)";
      kill(line.run.pid, SIGKILL);
    }
    if (!Receive(line, 10)) {
      if (line.run.master >= 0) close(line.run.master);
      line.run.master = -1;
      // With the line down Receive returns at once; the pause keeps the wait for the program's end
      // from spinning.
      usleep(2000);
    }
  }
  // Output can still wait on the line after the end. The extra poll stops the loop, as Receive
  // answers true on an empty line too.
  while (Receive(line, 0) && line.run.master >= 0) {
    pollfd state{line.run.master, POLLIN, 0};
    if (poll(&state, 1, 0) <= 0) break;
  }
  CloseLine(line.run);
  return result;
}

// Steps read before a bad line stay in `steps`.
bool ParseSteps(const std::string& script, std::vector<CallerStep>& steps, std::string& bad) {
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("expect ", 0) == 0) {
      steps.push_back({CallerStep::Expect, Unescape(line.substr(7))});
    } else if (line.rfind("send ", 0) == 0) {
      steps.push_back({CallerStep::Send, Unescape(line.substr(5))});
    } else if (line == "hangup") {
      steps.push_back({CallerStep::HangUp, ""});
    } else {
      bad = line;
      return false;
    }
  }
  return true;
}

}  // namespace tx::testing
