// A second process that holds a database's write lock: the gate and the slot area of its dialog
// file, as another node's change does.
#pragma once

#include <sys/types.h>

#include <string>

namespace tx::bbsdb {

class LockHolder {
 public:
  // Forks a process that locks `dialogFile` (gate byte 0 and `slotAreaLength` bytes from 3; 0:
  // the gate alone, as a node does while it opens the database or waits for the slot area) and
  // returns once the locks are held. The process lets go after `holdMilliseconds`.
  LockHolder(const std::string& dialogFile, unsigned slotAreaLength, unsigned holdMilliseconds);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace tx::bbsdb
