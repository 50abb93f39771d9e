/*
 * Takes a database's write or read lock as byte-range locks on its dialog file, and gives it back.
 * Both ways of taking it open the file first, then hand TryFor the attempt to repeat, TryLock or
 * TryReadLock. The DatabaseLock carries the open handle and the flags from which
 * ReleaseDatabaseLock tells which ranges to unlock, so the object that took the lock must be the
 * one released.
 */
#include "tools/txdb/database_lock.h"

#include <array>
#include <cstdint>

#include "engine/status.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/files.h"

namespace tx::txdb {

namespace {

constexpr uint32_t kGateOffset = 0, kGateLength = 1;
constexpr uint32_t kSlotAreaOffset = 3;
constexpr uint32_t kNobodysSlotLength = 1;
constexpr uint32_t kWidestSlotArea = 2 * 251;
// Often enough to find the moments between the changes of busy nodes, which hold the lock for a
// few milliseconds each and take it again within a millisecond.
constexpr uint32_t kRetryMilliseconds = 5;

bool OpenDialog(engine::DosFile& dialog, bool create) {
  if (create && !engine::FileExists(dialog)) {
    bool existed = false;
    if (!engine::CreateNewDosFile(dialog, existed)) return false;
    // When another node created the file since the test above, `existed` is set and the gate byte
    // is left to that node.
    if (!existed) {
      const std::array<uint8_t, 1> gate{0};
      bool written = engine::WriteExact(dialog, gate);
      engine::CloseDosFile(dialog);
      if (!written) return false;
    }
  }
  return engine::OpenDosFile(dialog, true);
}

bool TryReadLock(platform::FileHandle handle) {
  return platform::LockRange(handle, kSlotAreaOffset, kNobodysSlotLength) == platform::kDosOk;
}

bool TryLock(platform::FileHandle handle) {
  if (platform::LockRange(handle, kGateOffset, kGateLength) != platform::kDosOk) return false;
  if (platform::LockRange(handle, kSlotAreaOffset, kWidestSlotArea) == platform::kDosOk) {
    return true;
  }
  // The gate goes back after a failed attempt, so that nobody is kept out by it during the delay.
  platform::UnlockRange(handle, kGateOffset, kGateLength);
  return false;
}

// Tries `take` on the open dialog file for up to `waitSeconds`; closes the file when it fails.
LockResult TryFor(DatabaseLock& lock, bool (*take)(platform::FileHandle), int waitSeconds) {
  // 10 seconds give 1 + 10000 / 5 = 2001 attempts with 2000 delays between them; 0 seconds still
  // give one attempt.
  const int64_t attempts = 1 + int64_t{waitSeconds} * 1000 / kRetryMilliseconds;
  for (int64_t attempt = 1; attempt <= attempts; ++attempt) {
    if (take(lock.dialog.Handle)) {
      lock.held = true;
      return LockResult::Held;
    }
    if (attempt < attempts) platform::Delay(kRetryMilliseconds);
  }
  engine::CloseDosFile(lock.dialog);
  return LockResult::Busy;
}

}  // namespace

LockResult TakeDatabaseLock(DatabaseLock& lock, const std::string& dialogName, bool create,
                            int waitSeconds) {
  engine::SetUpDosFile(lock.dialog, dialogName);
  engine::ClearStatus();
  lock.read = false;
  if (!OpenDialog(lock.dialog, create)) return LockResult::Failed;
  return TryFor(lock, TryLock, waitSeconds);
}

LockResult TakeReadLock(DatabaseLock& lock, const std::string& dialogName, int waitSeconds) {
  engine::SetUpDosFile(lock.dialog, dialogName);
  engine::ClearStatus();
  lock.read = true;
  if (!engine::FileExists(lock.dialog)) {
    engine::ClearStatus();
    // `held` stays unset here, so the release has no range to unlock and no file to close.
    return LockResult::Held;
  }
  if (!engine::OpenDosFileForReading(lock.dialog)) return LockResult::Failed;
  return TryFor(lock, TryReadLock, waitSeconds);
}

void ReleaseDatabaseLock(DatabaseLock& lock) {
  if (lock.held && lock.read) {
    platform::UnlockRange(lock.dialog.Handle, kSlotAreaOffset, kNobodysSlotLength);
  } else if (lock.held) {
    platform::UnlockRange(lock.dialog.Handle, kSlotAreaOffset, kWidestSlotArea);
    platform::UnlockRange(lock.dialog.Handle, kGateOffset, kGateLength);
  }
  lock.held = false;
  if (lock.dialog.Handle != platform::kNoHandle) engine::CloseDosFile(lock.dialog);
}

}  // namespace tx::txdb
