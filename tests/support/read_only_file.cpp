/*
 * Takes write permission from a file through its mode and, for root, whom the mode does not stop,
 * through the immutable flag; the destructor undoes both.
 */
#include "tests/support/read_only_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tx::testing {

namespace {

bool SetImmutable(const std::string& path, bool on) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  // The present flags are read first so that the others survive the write back.
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::string& path) : path_(path) {
  chmod(path.c_str(), 0444);
  readOnly_ = geteuid() != 0 || SetImmutable(path, true);
}

ReadOnlyFile::~ReadOnlyFile() {
  // The flag has to go first: chmod fails on an immutable file.
  if (geteuid() == 0) SetImmutable(path_, false);
  chmod(path_.c_str(), 0644);
}

}  // namespace tx::testing
