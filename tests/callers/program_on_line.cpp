/*
 * Runs a program with a pseudo-terminal as its serial line and collects how it ended. StartOnLine
 * opens the pair, builds the environment and forks; the child becomes the program, while the
 * parent keeps both ends and the pid in ProgramOnLine. After that the caller either blocks in
 * WaitForEnd, which also closes the line, or polls Ended and calls CloseLine itself once the last
 * output is read.
 */
#include "tests/callers/program_on_line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

extern char** environ;

namespace tx::testing {

namespace {

// On failure the descriptors opened so far stay in `run`; StartOnLine releases them through
// CloseLine.
bool OpenPair(ProgramOnLine& run, std::string& slavePath) {
  // Close-on-exec: another thread's program never inherits this line, not even for a moment.
  run.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (run.master < 0 || grantpt(run.master) != 0 || unlockpt(run.master) != 0) return false;
  char name[128];
  if (ptsname_r(run.master, name, sizeof name) != 0) return false;  // ptsname's buffer is shared
  slavePath = name;
  run.slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (run.slave < 0) return false;
  termios settings{};
  if (tcgetattr(run.slave, &settings) != 0) return false;
  // Raw mode belongs to the terminal, not to this descriptor, so the program finds it when it
  // opens the slave by path.
  cfmakeraw(&settings);
  return tcsetattr(run.slave, TCSANOW, &settings) == 0;
}

// In the child: the descriptors, the directory and the environment, then the program.
[[noreturn]] void BecomeProgram(const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment,
                                const std::string& directory, int screenFd) {
  int devNull = open("/dev/null", O_RDWR);
  // The copies made by dup2 do not carry close-on-exec, so they survive execve. Standard error is
  // left as inherited.
  dup2(devNull, STDIN_FILENO);
  dup2(screenFd >= 0 ? screenFd : devNull, STDOUT_FILENO);
  // Must follow the dup2 calls, since it also closes the originals of `devNull` and `screenFd`.
  close_range(3, ~0U, 0);
  // The parent sees a failure here only as an exit status: 126 for the directory, 127 for execve.
  if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  env.push_back(nullptr);
  execve(args[0], args.data(), env.data());
  _exit(127);
}

// True when `entry` (NAME=VALUE) names a variable that `given` sets.
bool SetIn(const std::vector<std::string>& given, std::string_view entry) {
  // The name keeps its '=', so TX_COM1= does not match TX_COM10=. An entry without '=' gives npos
  // + 1 = 0, an empty name that matches anything given, and is left out.
  std::string_view name = entry.substr(0, entry.find('=') + 1);
  for (const std::string& g : given) {
    if (g.rfind(name, 0) == 0) return true;
  }
  return false;
}

// A program ended by signal 9 gives 128 + 9 = 137.
int StatusOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

bool StartOnLine(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
                 const std::string& directory, int screenFd, ProgramOnLine& run) {
  std::string slavePath;
  if (!OpenPair(run, slavePath)) {
    CloseLine(run);
    return false;
  }
  std::vector<std::string> given = {"TX_COM1=" + slavePath, "WCPORTID=1"};
  given.insert(given.end(), extra.begin(), extra.end());
  std::vector<std::string> environment = given;
  // Inherited variables that `given` also sets are dropped, so the program does not meet the old
  // value.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!SetIn(given, *entry)) environment.push_back(*entry);
  }
  // The program's path as seen from here, before the child changes its directory.
  std::vector<std::string> absolute = argv;
  if (!absolute.empty()) absolute[0] = std::filesystem::absolute(absolute[0]).string();
  run.pid = fork();
  if (run.pid == 0) BecomeProgram(absolute, environment, directory, screenFd);
  if (run.pid < 0) {
    CloseLine(run);
    return false;
  }
  return true;
}

int WaitForEnd(ProgramOnLine& run) {
  int status = 0;
  while (waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
  }
  CloseLine(run);
  return StatusOf(status);
}

// A true result reaps the child, so its status can be collected only once; until then `status` is
// left untouched.
bool Ended(ProgramOnLine& run, int& status) {
  int raw = 0;
  if (waitpid(run.pid, &raw, WNOHANG) != run.pid) return false;
  status = StatusOf(raw);
  return true;
}

// Setting both to -1 makes a second call do nothing, and a half-opened pair can be closed too.
void CloseLine(ProgramOnLine& run) {
  if (run.master >= 0) close(run.master);
  if (run.slave >= 0) close(run.slave);
  run.master = run.slave = -1;
}

bool WriteAll(int descriptor, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A write of 0 counts as failure; otherwise the loop could spin without progress.
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace tx::testing
