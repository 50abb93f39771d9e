/*
 * Runs a program with fork and execve over four pipes: three for its standard streams and one that
 * reports whether it could be executed. RunProgram makes the pipes, forks, closes the child's ends
 * in the parent and reads that report; Exchange then moves the data and WaitForEnd reaps the
 * child. One deadline, taken before the fork, covers both of these steps.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace tx::testing {

namespace {

constexpr const char* kPassedThrough[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

std::vector<std::string> ChildEnvironment(const ProgramRun& run) {
  std::vector<std::string> entries;
  for (const char* name : kPassedThrough) {
    if (const char* value = std::getenv(name)) entries.push_back(std::string(name) + "=" + value);
  }
  for (const auto& [name, value] : run.environment) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers lead into `strings`, which must outlive them unchanged; execve needs the null at
// the end.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child: wire the descriptors, enter the directory, execute. Reports errno on `failure`.
[[noreturn]] void ExecChild(const ProgramRun& run, int input, int output, int error,
                            int failure) {
  std::vector<std::string> argv = {run.program};
  argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
  std::vector<std::string> envp = ChildEnvironment(run);
  // The copies dup2 makes do not carry the close-on-exec flag, so the standard streams survive
  // execve while the pipe ends they came from close.
  dup2(input, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(error, STDERR_FILENO);
  // The order matters: after setuid the process has lost the right to change its groups.
  bool user = run.userId < 0 || (setgroups(0, nullptr) == 0 && setgid(run.userId) == 0 &&
                                 setuid(run.userId) == 0);
  if (user && (run.workingDirectory.empty() || chdir(run.workingDirectory.c_str()) == 0)) {
    execve(run.program.c_str(), Pointers(argv).data(), Pointers(envp).data());
  }
  // Reached only when a step above failed, since execve does not return on success; errno is that
  // step's.
  int code = errno;
  ssize_t ignored = write(failure, &code, sizeof code);
  (void)ignored;
  // _exit leaves out the exit handlers and the stdio buffers copied from the test process, which
  // would otherwise run and be flushed twice.
  _exit(127);
}

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe MakePipe() {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
  return {ends[0], ends[1]};
}

void CloseIfOpen(int& descriptor) {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
}

// Moves data until both output pipes are closed or the deadline passes.
bool Exchange(Pipe& in, Pipe& out, Pipe& err, const std::string& input, ProgramResult& result,
              std::chrono::steady_clock::time_point deadline) {
  size_t fed = 0;
  // With nothing to feed, the write end closes at once, so a child that reads the pipe meets its
  // end instead of waiting.
  if (input.empty()) CloseIfOpen(in.write);
  char buffer[8192];
  while (out.read >= 0 || err.read >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // A closed end is -1 here, and poll passes over negative descriptors and leaves their revents
    // 0.
    pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
    if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    if (fds[2].revents != 0) {
      ssize_t put = write(in.write, input.data() + fed, input.size() - fed);
      if (put > 0) fed += static_cast<size_t>(put);
      // A failed write, as when the child has closed its input, drops the rest of the input; the
      // output is still collected.
      if (put < 0 || fed == input.size()) CloseIfOpen(in.write);
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up too: the 0 that read then gives is what closes the
      // end and lets the loop finish.
      if (fds[i].revents == 0) continue;
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      std::string& sink = i == 0 ? result.standardOutput : result.standardError;
      if (got > 0) sink.append(buffer, static_cast<size_t>(got));
      if (got <= 0) CloseIfOpen(i == 0 ? out.read : err.read);
    }
  }
  return true;
}

// Waits for the child's end until the deadline, then kills it. False when it had to be killed.
bool WaitForEnd(pid_t child, std::chrono::steady_clock::time_point deadline, int& status) {
  for (;;) {
    pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) break;
    usleep(1000);
  }
  kill(child, SIGKILL);
  // After SIGKILL this wait may block: it reaps the child, so no zombie stays behind and `status`
  // holds the signal.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

}  // namespace

ProgramResult RunProgram(const ProgramRun& run) {
  ProgramResult result;
  Pipe in = MakePipe(), out = MakePipe(), err = MakePipe(), failure = MakePipe();
  int nullInput = run.standardInput ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC);
  signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeoutSeconds);
  pid_t child = fork();
  if (child == 0) {
    ExecChild(run, run.standardInput ? in.read : nullInput, out.write, err.write, failure.write);
  }
  // While the parent held a write end of its own, reading the output or the report would never
  // come to an end of file.
  for (int* end : {&in.read, &out.write, &err.write, &failure.write, &nullInput}) {
    CloseIfOpen(*end);
  }
  if (child < 0) return result;
  int code = 0;
  // Waits until execve closes the report pipe, which reads as 0 bytes, or until the child sends
  // its errno, which leaves `started` false.
  result.started = read(failure.read, &code, sizeof code) == 0;
  CloseIfOpen(failure.read);
  bool exchanged = Exchange(in, out, err, run.standardInput.value_or(""), result, deadline);
  for (int* end : {&in.write, &out.read, &err.read}) CloseIfOpen(*end);
  int status = 0;
  // When the exchange already failed, the deadline becomes now: WaitForEnd looks once and kills a
  // child that still runs.
  bool ended = WaitForEnd(child, exchanged ? deadline : std::chrono::steady_clock::now(), status);
  result.timedOut = !exchanged || !ended;
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace tx::testing
