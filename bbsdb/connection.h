// The programs' connection to the engine: start and end, the page buffer, the lock-retry policy,
// the retrying wrappers and the two database slots.
//
//   slot 1  ALLUSERS  lock name "USER"  opened by all four programs
//   slot 2  ALLFILES  lock name "FILE"  opened by the post-processors
//
// No engine operation waits for another node: a lock conflict (error class 2) comes back at
// once. The waiting happens here, in LockRetryCheck, after every attempt of a wrapper; only a
// conflict with another node counts (class 2 but drive not ready, which on the host is an I/O
// error):
//   - no conflict: the retry count starts again from 0 and the cells of row 1, columns 65..80,
//     saved for the note, are put back;
//   - a conflict and fewer than 50 retries so far: "Lock retry #N" on row 20 (N from 0), then a
//     pause of 500 to 999 ms from a generator that is never seeded, so every run draws the same
//     pauses; the attempt is repeated;
//   - a conflict after 50 retries: "Unable to lock file " + the lock name + the error code on
//     row 20 and the wrapper returns with the failure. The count stays at 50, so every later
//     conflict gives up at once until some attempt ends without one.
// A lock that finally failed still counts as taken (lockHeld), so the change runs its steps;
// every change goes through the engine's multi-user operations, which refuse to write without
// the write lock, so the change then fails with its own message and writes nothing.
// Invariants:
//   1. lockHeld[slot] is true exactly between a LockDatabase that returned true and the matching
//      UnlockDatabase (also when the engine lock itself finally failed).
//   2. An operation that found the lock already held neither takes nor releases it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bbsdb/key_encoding.h"
#include "platform/files.h"

namespace tx::engine {
struct RecordFile;
}

namespace tx::bbsdb {

enum DatabaseSlot : int { kUserSlot = 1, kFileSlot = 2 };

struct SlotState {
  engine::RecordFile* handle = nullptr;
  bool isOpen = false;
  bool lockHeld = false;
};
// Entry 0 is unused so that slots keep their numbers.
extern std::array<SlotState, 3> Databases;

inline constexpr uint8_t kMaxLockRetries = 50;
inline constexpr int kNoteRow = 20;

// Lock-retry state, process-wide.
extern uint8_t RetryCount;
extern std::string LockName;

// Starts the engine with the node's station number and the board's network type, installs
// LeaveEngine as an end hook and builds the page buffer from half the free memory, lowering the
// reserve by 10000 bytes per failure. Fatal when the engine or the buffer cannot start.
void StartEngine();
// ExitEngine, with its note on row 20 when that fails; runs once (also as the end hook).
void LeaveEngine();
// The 512-byte variable-length-record buffer of the start-up. When it cannot be had: the
// post-processors show "Not Enough Memory For Var Rec Buffer" at row 4, column 25 and end with
// status 0; the set-up programs end through FatalError with that message.
void AllocateVarRecBuffer();
// The orderly end's release of the page buffer and the variable-length-record buffer, then
// LeaveEngine.
void ReleaseBuffersAndLeaveEngine();

// After each attempt of a wrapper: true = finished (success or an error to hand back), false =
// repeat. See the policy above.
bool LockRetryCheck();

// The last lookup ended with the engine's "not found" (10200), the only result that means a key
// is absent; any other failure is an error of the lookup itself.
bool LookupNotFound();

void RetryFindKey(engine::RecordFile& f, int keyNumber, int32_t& ref, std::string_view key);
void RetryGetRecord(engine::RecordFile& f, int32_t ref, std::span<uint8_t> record);
void RetryGetVariableRecord(engine::RecordFile& f, int32_t ref, std::span<uint8_t> buffer);
void RetryGetVariableRecordPart(engine::RecordFile& f, int32_t ref, std::span<uint8_t> buffer,
                                uint16_t maxLength);
void RetryOpenDatabase(engine::RecordFile*& f, std::string_view name);
void RetryCloseDatabase(engine::RecordFile*& f);

// Takes the slot's write lock with retries; false (and nothing done) when it is held already.
bool LockDatabase(DatabaseSlot slot);
// Releases the lock with retries, its outcome unchecked, except that a journaled change it could
// not commit (and so undid) is fatal: the caller's change did not happen.
void UnlockDatabase(DatabaseSlot slot);

// For the sysop's line beside a failed open of the database `name` (as the engine takes names):
// "; PATH: WHAT" for each of its data, index and dialog files that cannot be opened in `mode`,
// WHAT as frame::FileTrouble says it; empty when every one can. A missing dialog file is left
// out: the opens that use one create it.
std::string DatabaseFileTroubles(std::string_view name, platform::OpenMode mode =
                                                            platform::OpenMode::ReadWriteDenyNone);

// Open the two databases, creating a missing one with its key layout; fatal on failure.
// ALLUSERS must have the record length 870 + 4 * userTailCount.
void OpenUserDatabase();
void OpenFileDatabase();
void CloseDatabases();

}  // namespace tx::bbsdb
