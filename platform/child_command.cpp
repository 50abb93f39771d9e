#include "platform/child_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/dos_path.h"
#include "platform/screen.h"
#include "platform/serial_line.h"

extern char** environ;

namespace tx::platform {
namespace {

constexpr const char* kNullDevice = "/dev/null";

// The child may write where the program's own output goes, never onto the caller's line.
bool ChildMayShare(int descriptor) {
  // F_GETFD fails on a descriptor that is not open; answering false gives that number /dev/null,
  // so a file the child opens later cannot land on it and receive its output.
  if (fcntl(descriptor, F_GETFD) < 0) return false;
  return !IsCallerLine(descriptor) && !NamedAsSerialLine(descriptor);
}

// The child's descriptors: 0 /dev/null, 1 and 2 the program's or /dev/null, nothing above 2.
bool PrepareDescriptors(posix_spawn_file_actions_t& actions) {
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  bool ready = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, kNullDevice, O_RDONLY,
                                                0) == 0;
  for (int descriptor : {STDOUT_FILENO, STDERR_FILENO}) {
    if (ready && !ChildMayShare(descriptor)) {
      ready = posix_spawn_file_actions_addopen(&actions, descriptor, kNullDevice, O_WRONLY, 0) ==
              0;
    }
  }
  // Comes after the opens and starts at 3, so 0 to 2 survive; it also closes descriptors that lack
  // close-on-exec.
  ready = ready && posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
  if (!ready) posix_spawn_file_actions_destroy(&actions);
  return ready;
}

// Every signal but SIGHUP at its default disposition and none blocked in the child. A hang-up
// keeps the disposition the program gave it (ignored): it must not cut the scan short.
bool PrepareSignals(posix_spawnattr_t& attributes) {
  if (posix_spawnattr_init(&attributes) != 0) return false;
  sigset_t all, none;
  // Exec resets caught signals by itself but leaves ignored ones ignored, so those must be named
  // here to return to their default.
  sigfillset(&all);
  sigdelset(&all, SIGHUP);
  sigemptyset(&none);
  // The two sets take effect only through the flags; without them the spawn would disregard both.
  const bool ready = posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
                     posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                     posix_spawnattr_setflags(&attributes,
                                              POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
  if (!ready) posix_spawnattr_destroy(&attributes);
  return ready;
}

ChildOutcome WaitForChild(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return {ChildEnd::KilledBySignal, WTERMSIG(status)};
  return {ChildEnd::Exited, 0};
}

}  // namespace

ChildOutcome RunChildCommand(const std::string& program,
                             std::span<const std::string> arguments) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (!PrepareDescriptors(actions)) return {};
  posix_spawnattr_t attributes;
  if (!PrepareSignals(attributes)) {
    posix_spawn_file_actions_destroy(&actions);
    return {};
  }
  // A SIGCHLD ignored by whoever started the program would reap the child unseen, and with it
  // the news of how it ended.
  signal(SIGCHLD, SIG_DFL);
  pid_t child = 0;
  const int failure =
      posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) return {};
  return WaitForChild(child);
}

bool ProgramDirectory(std::string& directory) {
  std::string binary(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", binary.data(), binary.size());
  // readlink adds no terminator and cuts a long path silently, so a result that fills the buffer
  // is refused as possibly cut.
  if (length <= 0 || static_cast<size_t>(length) >= binary.size()) return false;
  binary.resize(static_cast<size_t>(length));
  const size_t slash = binary.rfind('/');
  if (slash == std::string::npos) return false;
  // "/opt/bbs/tx" gives "/opt/bbs"; "/tx" has its slash at 0 and gives "/", not an empty string.
  directory = slash == 0 ? "/" : binary.substr(0, slash);
  return true;
}

bool FindRegularFile(std::string_view path, std::string& hostPath) {
  std::string resolved;
  struct stat info{};
  if (!ResolvePath(path, resolved) || stat(resolved.c_str(), &info) != 0 ||
      !S_ISREG(info.st_mode)) {
    return false;
  }
  hostPath = resolved;
  return true;
}

bool SameEntry(std::string_view a, std::string_view b) {
  std::string hostA, hostB;
  struct stat infoA{}, infoB{};
  // An inode number is unique only within its device, so both must match. Hard links to one file
  // are the same entry; a path that does not exist equals nothing, not even itself.
  return ResolvePath(a, hostA) && ResolvePath(b, hostB) && stat(hostA.c_str(), &infoA) == 0 &&
         stat(hostB.c_str(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
         infoA.st_ino == infoB.st_ino;
}

}  // namespace tx::platform
