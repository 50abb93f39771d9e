// Multi-user database files: several stations sharing one database through its dialog file.
//
// Dialog file (the data file's base name with extension DIA), little-endian:
//   offset 0, 1 byte        gate byte, 0; its range is the gate lock
//   offset 1, 2 bytes       2000 (D0h 07h) while no journaled change is pending; the slots are
//                           valid only while it stands there (from byte 1 on the dialog file
//                           otherwise holds the journal, journal.h)
//   offset 3, SlotAreaLength  slots 0..HighestStation, SlotSize bytes each; station s at
//                           3 + s * SlotSize
// SlotSize = (IndexCount + 1) / 8 + 1. A slot is a ChangeBitmap: bit 0 the data header, bit i
// index i, bit IndexCount + 1 "news present" (a slot without it is ignored).
//
// Locks, all exclusive and never waiting, on the dialog file's handle:
//   gate        (0, 1)                         for the whole write lock, and while opening
//   slot area   (3, SlotAreaLength)            second half of the write lock
//   own slot    (3 + StationNumber * SlotSize) the read lock, only inside one read operation
// Invariants:
//   1. One writer or many readers: the slot area covers every station's own slot.
//   2. A writer announces what it changed in every other slot before it releases the slot area;
//      a station reads its own slot under a lock before it trusts a cached header or page.
//   3. Every range taken is remembered in HeldLocks until released; CloseRecordFile releases all.
//      (The open's gate is remembered as soon as the MultiUserState exists; before that the open
//      gives it back itself on every failure.)
//   4. No node cuts back a dialog file it did not create. Only the node that created it, holding
//      the gate while the file is still just the gate byte, fills it as new or erases it after
//      a failed open.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/data_file.h"
#include "engine/record_file.h"
#include "platform/files.h"

namespace tx::engine {

inline constexpr int16_t kErrCreateClose = 10320;        // create: closing the new files failed
inline constexpr int16_t kErrWriteLockBusy = 10330;      // gate or slot area held elsewhere
inline constexpr int16_t kErrReleaseWriteLock = 10340;
inline constexpr int16_t kErrReleaseReadLock = 10341;    // a read operation's temporary lock
inline constexpr int16_t kErrReleaseGate = 10342;        // open
inline constexpr int16_t kErrOpenDialog = 10355;         // open: the dialog file, or a conflict
inline constexpr int16_t kErrSharedStateMemory = 10356;
inline constexpr int16_t kErrPrepareForSharing = 10357;
inline constexpr int16_t kErrGetRecordConflict = 10363;
inline constexpr int16_t kErrFindKeyConflict = 10364;
inline constexpr int16_t kErrPutRecordConflict = 10368;
inline constexpr int16_t kErrAddRecordConflict = 10369;
inline constexpr int16_t kErrDeleteRecordConflict = 10370;
inline constexpr int16_t kErrAddKeyConflict = 10371;
inline constexpr int16_t kErrDeleteKeyConflict = 10372;
inline constexpr int16_t kErrPutRecordUnlocked = 10375;
inline constexpr int16_t kErrAddRecordUnlocked = 10376;
inline constexpr int16_t kErrDeleteRecordUnlocked = 10377;
inline constexpr int16_t kErrAddKeyUnlocked = 10378;
inline constexpr int16_t kErrDeleteKeyUnlocked = 10379;
inline constexpr int16_t kErrHeldLockMemory = 10398;

struct HeldLock {
  platform::FileHandle Handle = platform::kNoHandle;
  uint32_t Offset = 0;
  uint32_t Length = 0;
};

// Sixteen remembered ranges; the newest block is first.
struct HeldLockBlock {
  std::array<HeldLock, 16> Entries{};
  HeldLockBlock* Next = nullptr;
  uint8_t Count = 0;
};

struct MultiUserState {
  bool WriteLocked = false;
  // Applying other stations' changes failed: the next refresh treats everything as changed.
  bool ResyncPending = false;
  uint32_t SlotAreaLength = 0;
  uint16_t SlotSize = 0;
  HeldLockBlock* HeldLocks = nullptr;
};

// Up to 11 sections plus the news bit: two bytes.
using ChangeBitmap = std::array<uint8_t, 2>;
inline constexpr ChangeBitmap kEverythingChanged{0xFF, 0xFF};

// Opens data, index and dialog files (deny-none under a network), creating the dialog file when
// it is missing and replaying a journal an interrupted change left behind.
void OpenRecordFile(RecordFile*& f, std::string_view name);
// OpenRecordFile, then JournalMode on.
void OpenRecordFileJournaled(RecordFile*& f, std::string_view name);
// CreateFileSet and CloseFileSet (10320 and nothing left on failure), then OpenRecordFile.
void CreateRecordFile(RecordFile*& f, std::string_view name, int32_t recordLength,
                      int indexCount, const KeyInfoTable& keys);
// Releases every lock (unlocking first when write-locked) and closes the files. f := null,
// except after 10110 (drive not ready), when f stays open and the close may be repeated.
void CloseRecordFile(RecordFile*& f);
// Closes every open RecordFile; the first error is kept.
void CloseAllRecordFiles();
bool IsMultiUserFile(const RecordFile& f);

// Takes the write lock (10330 when busy) and brings this station up to date. On a RecordFile
// opened single-user (OpenFileSet) the lock and unlock do nothing, and the Shared operations
// run the plain ones. A journaled lock leaves the end mark and the slots in place: the first
// change under it journals over them (journal.h), and a lock under which nothing is journaled
// writes the dialog file only to clear this station's slot.
void LockRecordFile(RecordFile& f);
// Writes back, tells the other stations what changed and releases the write lock. On failure
// the write lock stays. Journaled, each change made durable its own news when it ended (with
// its journal's cut); what is left is news that need not reach the disk.
void UnlockRecordFile(RecordFile& f);
// Under the write lock of a database opened journaled: the changes from here to the unlock are
// one change. The journal keeps what they overwrite until the unlock, so a node that dies in
// between, or one of them that fails (10001 to 10004 then mean all of them were undone), leaves
// the database as the lock found it; a close before the unlock undoes them too. Elsewhere
// nothing happens. Record contents stay unjournaled: a record added in the change goes with it,
// a record rewritten keeps what PutRecord wrote (so a variable record rewritten with a new chain
// commits the change up to that chain first, variable_records.h). A journal the dialog file
// still holds is replayed first; when that fails no change begins and the error stays.
// Once one of its operations has failed (and the change is undone), every further change under
// the lock is refused with 10005 until the unlock. A record the change freed is not taken again
// by it. The journal holds at most kMaxJournalPages page entries (journal.h): 960, where the
// largest change of a program (a file record's eleven keys deleted and added again, 22 key
// operations, most logging one leaf) logs about 30.
void BeginCombinedChange(RecordFile& f);
// The unlock's commit of the combined change, for a caller that must stop on a change that
// cannot be committed before it unlocks: false, with the error, when it cannot (the change is
// then undone, as the unlock would undo it). Outside a combined change: true, nothing done.
bool CommitLockedChange(RecordFile& f);

// Reads; under a temporary read lock when f is not write-locked.
void SharedGetRecord(RecordFile& f, int32_t n, std::span<uint8_t> record);
void SharedFindKey(RecordFile& f, int index, int32_t& n, std::string_view key);
// NextKey under the same lock and refresh as SharedFindKey, whose conflict code it shares: a
// change another station made since the find leaves no cursor (10255).
void SharedNextKey(RecordFile& f, int index, int32_t& n, std::string& key);
// Changes; only under the write lock (10375 to 10379 without it).
void SharedPutRecord(RecordFile& f, int32_t n, std::span<const uint8_t> record);
void SharedAddRecord(RecordFile& f, int32_t& n, std::span<const uint8_t> record);
void SharedDeleteRecord(RecordFile& f, int32_t n);
void SharedAddKey(RecordFile& f, int index, int32_t n, std::string_view key);
void SharedDeleteKey(RecordFile& f, int index, int32_t n, std::string_view key);

// The steps behind the operations above, for the tools and the tests.
// Brings this station up to date from its own slot; when !writeLocked, leaves the read lock held
// on success.
void RefreshRecordFile(RecordFile& f, bool writeLocked);
// Re-reads the headers `bitmap` names; a data header whose index count or record length is no
// longer the open file's is refused with 10060 (the file keeps its layout, ResyncPending).
void ApplyChanges(RecordFile& f, const ChangeBitmap& bitmap);
ChangeBitmap BuildChangeBitmap(RecordFile& f);
// Writes the end mark and ORs `bitmap` into every other slot; this station's slot is cleared.
void BroadcastChanges(RecordFile& f, const ChangeBitmap& bitmap);

}  // namespace tx::engine
