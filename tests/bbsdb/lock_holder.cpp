/*
 * Forks a child that takes write locks on a dialog file and reports the outcome as one byte
 * through a pipe. The parent's constructor blocks on that byte and aborts unless it is 'y', and
 * the destructor ends the child early if its hold time is still running.
 */
#include "tests/bbsdb/lock_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace tx::bbsdb {

namespace {

bool LockRange(int fd, off_t start, off_t length) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  // F_OFD_SETLK fails at once on a conflicting lock instead of waiting, and it requires l_pid to
  // be 0, which the empty braces above provide.
  return fcntl(fd, F_OFD_SETLK, &range) == 0;
}

[[noreturn]] void HoldLocks(const std::string& dialogFile, unsigned slotAreaLength,
                            unsigned holdMilliseconds, int ready) {
  const int fd = open(dialogFile.c_str(), O_RDWR);
  const bool held = fd >= 0 && LockRange(fd, 0, 1) &&
                    (slotAreaLength == 0 || LockRange(fd, 3, slotAreaLength));
  const char ok = held ? 'y' : 'n';
  if (write(ready, &ok, 1) != 1) _exit(2);
  // Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  timespec pause{static_cast<time_t>(holdMilliseconds / 1000),
                 static_cast<long>(holdMilliseconds % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
  _exit(0);
}

}  // namespace

LockHolder::LockHolder(const std::string& dialogFile, unsigned slotAreaLength,
                       unsigned holdMilliseconds) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) std::abort();
  pid_ = fork();
  if (pid_ == 0) {
    close(pipeEnds[0]);
    HoldLocks(dialogFile, slotAreaLength, holdMilliseconds, pipeEnds[1]);
  }
  // With the parent's write end closed, a child that dies before writing makes the read return 0
  // instead of blocking forever.
  close(pipeEnds[1]);
  char ok = 'n';
  if (read(pipeEnds[0], &ok, 1) != 1 || ok != 'y') std::abort();
  close(pipeEnds[0]);
}

LockHolder::~LockHolder() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace tx::bbsdb
