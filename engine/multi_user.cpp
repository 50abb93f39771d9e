#include "engine/multi_user.h"

#include <algorithm>

#include "engine/btree.h"
#include "engine/database_files.h"
#include "engine/dos_file.h"
#include "engine/error_numbers.h"
#include "engine/journal.h"
#include "engine/network.h"
#include "engine/page_buffer.h"
#include "engine/sections.h"
#include "engine/status.h"
#include "platform/little_endian.h"
#include "platform/memory_budget.h"

namespace tx::engine {

namespace {

// The last file step met another node: 10140 marked as a conflict.
bool ConflictMet() { return EngineStatus.ErrorCode == kErrSystem && EngineStatus.Conflict; }

constexpr uint32_t kGateOffset = 0;
constexpr uint32_t kGateLength = 1;
constexpr uint32_t kEndMarkOffset = 1;
constexpr uint32_t kSlotAreaOffset = 3;
constexpr int16_t kEndMark = 2000;
constexpr int kSlotAreaAttempts = 20;
constexpr uint32_t kBroadcastBufferLength = 501;

MultiUserState& StateOf(RecordFile& f) { return *f.SharedState; }
platform::FileHandle DialogHandle(RecordFile& f) { return f.DialogFile.Handle; }

// --- Held locks ---

bool RememberLock(MultiUserState& state, platform::FileHandle handle, uint32_t offset,
                  uint32_t length) {
  if (state.HeldLocks == nullptr || state.HeldLocks->Count == state.HeldLocks->Entries.size()) {
    if (!platform::ReserveMemory(sizeof(HeldLockBlock))) {
      SetError(kErrHeldLockMemory);
      return false;
    }
    state.HeldLocks = new HeldLockBlock{{}, state.HeldLocks, 0};
  }
  state.HeldLocks->Entries[state.HeldLocks->Count++] = HeldLock{handle, offset, length};
  return true;
}

void FreeFirstBlock(MultiUserState& state) {
  HeldLockBlock* first = state.HeldLocks;
  state.HeldLocks = first->Next;
  delete first;
  platform::ReleaseMemory(sizeof(HeldLockBlock));
}

void ForgetLock(MultiUserState& state, platform::FileHandle handle, uint32_t offset,
                uint32_t length) {
  for (HeldLockBlock* block = state.HeldLocks; block != nullptr; block = block->Next) {
    for (uint8_t i = 0; i < block->Count; ++i) {
      const HeldLock& entry = block->Entries[i];
      if (entry.Handle != handle || entry.Offset != offset || entry.Length != length) continue;
      HeldLockBlock* first = state.HeldLocks;
      block->Entries[i] = first->Entries[first->Count - 1];
      if (--first->Count == 0) FreeFirstBlock(state);
      return;
    }
  }
}

void ReleaseAllLocks(RecordFile& f) {
  MultiUserState& state = StateOf(f);
  if (state.WriteLocked) UnlockRecordFile(f);
  while (state.HeldLocks != nullptr) {
    for (uint8_t i = 0; i < state.HeldLocks->Count; ++i) {
      const HeldLock& entry = state.HeldLocks->Entries[i];
      LockOperations.UnlockRegion(entry.Handle, entry.Offset, entry.Length);
    }
    FreeFirstBlock(state);
  }
}

// Locks a range and remembers it; a range that cannot be remembered is given back at once.
bool LockAndRemember(RecordFile& f, uint32_t offset, uint32_t length) {
  if (!LockOperations.LockRegion(DialogHandle(f), offset, length)) return false;
  if (RememberLock(StateOf(f), DialogHandle(f), offset, length)) return true;
  LockOperations.UnlockRegion(DialogHandle(f), offset, length);
  return false;
}

bool UnlockAndForget(RecordFile& f, uint32_t offset, uint32_t length) {
  if (!LockOperations.UnlockRegion(DialogHandle(f), offset, length)) return false;
  ForgetLock(StateOf(f), DialogHandle(f), offset, length);
  return true;
}

// --- The locks on the dialog file ---

uint32_t OwnSlotOffset(RecordFile& f) {
  return kSlotAreaOffset + static_cast<uint32_t>(StationNumber) * StateOf(f).SlotSize;
}

void TakeWriteLock(RecordFile& f) {
  MultiUserState& state = StateOf(f);
  if (!LockAndRemember(f, kGateOffset, kGateLength)) {
    SetError(kErrWriteLockBusy);
    return;
  }
  for (int attempt = 0; attempt < kSlotAreaAttempts; ++attempt) {
    if (LockAndRemember(f, kSlotAreaOffset, state.SlotAreaLength)) {
      ClearStatus();
      return;
    }
  }
  UnlockAndForget(f, kGateOffset, kGateLength);
  SetError(kErrWriteLockBusy);
}

void ReleaseWriteLock(RecordFile& f) {
  bool slotAreaReleased = UnlockAndForget(f, kSlotAreaOffset, StateOf(f).SlotAreaLength);
  bool gateReleased = UnlockAndForget(f, kGateOffset, kGateLength);
  if (slotAreaReleased && gateReleased) {
    ClearStatus();
  } else {
    SetError(kErrReleaseWriteLock);
  }
}

void LockOwnSlot(RecordFile& f) {
  uint32_t offset = OwnSlotOffset(f);
  if (!LockOperations.LockRegion(DialogHandle(f), offset, StateOf(f).SlotSize)) {
    SetConflict(kErrSystem);
    return;
  }
  if (!RememberLock(StateOf(f), DialogHandle(f), offset, StateOf(f).SlotSize)) {
    LockOperations.UnlockRegion(DialogHandle(f), offset, StateOf(f).SlotSize);
  }
}

bool UnlockOwnSlot(RecordFile& f) {
  return UnlockAndForget(f, OwnSlotOffset(f), StateOf(f).SlotSize);
}

// --- Slots and change bitmaps ---

bool BitSet(const ChangeBitmap& bitmap, int bit) {
  return (bitmap[bit / 8] >> (bit % 8) & 1) != 0;
}

void SetBit(ChangeBitmap& bitmap, int bit) {
  bitmap[bit / 8] = static_cast<uint8_t>(bitmap[bit / 8] | 1 << (bit % 8));
}

int NewsBit(RecordFile& f) { return f.IndexCount + 1; }

// The end mark stands at offset 1 (the slots are valid), and the own slot is read into `bitmap`.
bool ReadOwnSlot(RecordFile& f, ChangeBitmap& bitmap) {
  std::array<uint8_t, kSlotAreaOffset> start{};
  if (!ReadBlock(f.DialogFile, 0, start)) return false;
  if (GetI16(start, kEndMarkOffset) != kEndMark) return false;
  bitmap = ChangeBitmap{};
  return ReadBlock(f.DialogFile, OwnSlotOffset(f),
                   std::span<uint8_t>(bitmap.data(), StateOf(f).SlotSize));
}

// BroadcastChanges, then the end mark and the slots reach the disk before anything else is
// written into a slot: a slot's write that reached a dialog file whose start was lost to a power
// failure would leave zeros where the end mark belongs, a journal no node can read.
void BroadcastCommitted(RecordFile& f, const ChangeBitmap& bitmap) {
  BroadcastChanges(f, bitmap);
  if (EngineStatus.Ok && CommitsJournal(f)) FlushDosFile(f.DialogFile, SharedFlush(f));
}

// The dialog file lost its end mark (an interrupted journaled change, or a damaged file):
// replay the journal under the write lock and tell everyone that everything changed. The end
// mark and the slots are written (and committed) before this station applies the news: its own
// slot's write into the dialog file the replay cut back to the gate byte would leave zeros
// where the end mark belongs, a journal no node can read. (A journaled change no longer cuts
// the dialog file at the lock, so a rebuild under the write lock broadcasts at once too; a
// journaled unlock tells everyone again that everything changed, as it always does.)
void RebuildDialogFile(RecordFile& f, bool writeLocked) {
  ClearStatus();
  if (!writeLocked) {
    TakeWriteLock(f);
    if (!EngineStatus.Ok) return;
  }
  RestoreFromJournal(f);
  if (EngineStatus.Ok) BroadcastCommitted(f, kEverythingChanged);
  if (EngineStatus.Ok) ApplyChanges(f, kEverythingChanged);
  if (!EngineStatus.Ok) {
    int16_t failure = EngineStatus.ErrorCode;
    if (!writeLocked) ReleaseWriteLock(f);
    SetError(failure);
    return;
  }
  if (!writeLocked) {
    // The caller goes on under the read lock; the slot was just cleared by the broadcast.
    ReleaseWriteLock(f);
    if (EngineStatus.Ok) LockOwnSlot(f);
  }
}

// --- Opening ---

bool TemporaryErrorMet() { return ConflictMet(); }

// A dialog file the host refuses for good (not a plain file, no access) keeps its 10140, a hard
// error: the programs retry 10355 for half a minute, which only another node's lock deserves.
int16_t DialogOpenError() {
  return EngineStatus.ErrorCode == kErrSystem && !ConflictMet() ? kErrSystem : kErrOpenDialog;
}

// Creates the dialog file with its gate byte unless another node made it in the meantime
// (existed := true; the file is then left as it is, never cut back).
bool CreateEmptyDialogFile(DosFile& dialog, bool& existed) {
  static constexpr std::array<uint8_t, 1> kGateByte{0};
  if (!CreateNewDosFile(dialog, existed)) return false;
  if (existed) return true;
  bool written = WriteExact(dialog, kGateByte);
  int16_t failure = EngineStatus.ErrorCode;
  bool closed = CloseDosFile(dialog);
  if (!written) SetError(failure);
  return written && closed;
}

uint16_t SlotSizeFor(int indexCount) { return static_cast<uint16_t>((indexCount + 1) / 8 + 1); }

void AttachState(RecordFile& f, const DosFile& dialog, MultiUserState* state) {
  f.DialogFile = dialog;
  f.SharedState = state;
  state->SlotSize = SlotSizeFor(f.IndexCount);
  state->SlotAreaLength = static_cast<uint32_t>(state->SlotSize) * (HighestStation + 1);
}

// Fails the open after the state is attached: the gate goes (its result ignored), then the file.
void FailAttachedOpen(RecordFile*& f, int16_t code) {
  UnlockAndForget(*f, kGateOffset, kGateLength);
  CloseRecordFile(f);
  SetError(code);
}

void FinishNewDialogFile(RecordFile*& f) {
  RecordFile& file = *f;
  BroadcastCommitted(file, kEverythingChanged);
  if (!EngineStatus.Ok) return FailAttachedOpen(f, EngineStatus.ErrorCode);
  bool prepared = LockOperations.PrepareFileForSharing(file.DialogFile) &&
                  LockOperations.PrepareFileForSharing(file.DataFile) &&
                  (file.IndexCount == 0 || LockOperations.PrepareFileForSharing(file.IndexFile));
  if (!prepared) return FailAttachedOpen(f, kErrPrepareForSharing);
  if (!UnlockAndForget(file, kGateOffset, kGateLength)) {
    FailAttachedOpen(f, kErrReleaseGate);
  }
}

void FinishExistingDialogFile(RecordFile*& f) {
  RecordFile& file = *f;
  std::array<uint8_t, kSlotAreaOffset> start{};
  bool complete = ReadBlock(file.DialogFile, 0, start);
  if (TemporaryErrorMet()) {
    bool released = UnlockAndForget(file, kGateOffset, kGateLength);
    return FailAttachedOpen(f, released ? kErrOpenDialog : kErrReleaseGate);
  }
  if (complete && GetI16(start, kEndMarkOffset) == kEndMark) {
    ClearStatus();
    if (!UnlockAndForget(file, kGateOffset, kGateLength)) {
      FailAttachedOpen(f, kErrReleaseGate);
    }
    return;
  }
  // An interrupted journaled change: replay it and tell everyone that everything changed.
  ClearStatus();
  if (!LockAndRemember(file, kSlotAreaOffset, StateOf(file).SlotAreaLength)) {
    return FailAttachedOpen(f, EngineStatus.ErrorCode == kErrHeldLockMemory ? kErrHeldLockMemory
                                                                            : kErrOpenDialog);
  }
  RestoreFromJournal(file);
  if (EngineStatus.Ok) BroadcastCommitted(file, kEverythingChanged);
  if (!EngineStatus.Ok) {
    int16_t failure = EngineStatus.ErrorCode;
    ReleaseWriteLock(file);
    CloseRecordFile(f);
    SetError(failure);
    return;
  }
  ReleaseWriteLock(file);
  if (!EngineStatus.Ok) FailAttachedOpen(f, EngineStatus.ErrorCode);
}

// Another node can open a dialog file between its creation and the creator's gate lock. The
// creator treats it as new (fills the slots, erases it when the open fails) only when it holds
// the gate and the file is still just the gate byte; otherwise the file is another node's too.
bool StillOnlyTheGateByte(DosFile& dialog) {
  uint32_t size = 0;
  bool measured = SeekDosFileEnd(dialog, size);
  ClearStatus();
  return measured && size <= kGateLength;
}

// The open once the dialog file exists: open it and take its gate, check that the data file is
// there, open data and index files, attach the MultiUserState, then fill a new dialog file or
// replay what an existing one holds, and give the gate back. `created` tells who made the dialog
// file, and is cleared when another node took the file over before the gate was ours.
void OpenWithDialogFile(RecordFile*& f, const std::string& dataBase, const std::string& indexBase,
                        DosFile& dialog, bool& created) {
  if (!OpenDosFile(dialog, NetworkActive)) return SetError(DialogOpenError());
  if (!LockOperations.LockRegion(dialog.Handle, kGateOffset, kGateLength)) {
    created = false;
    CloseDosFile(dialog);
    return SetError(kErrOpenDialog);
  }
  created = created && StillOnlyTheGateByte(dialog);
  auto giveUp = [&dialog](int16_t code) {
    LockOperations.UnlockRegion(dialog.Handle, kGateOffset, kGateLength);
    CloseDosFile(dialog);
    SetError(code);
  };
  DosFile data;
  SetUpDosFile(data, ForceExtension(dataBase, "DAT"));
  if (!FileExists(data)) return giveUp(TemporaryErrorMet() ? kErrOpenDialog : kErrFileNotFound);
  ClearStatus();
  if (!platform::ReserveMemory(sizeof(MultiUserState))) return giveUp(kErrSharedStateMemory);
  OpenFileSet(f, dataBase, indexBase, NetworkActive);
  if (!EngineStatus.Ok) {
    platform::ReleaseMemory(sizeof(MultiUserState));
    return giveUp(TemporaryErrorMet() ? kErrOpenDialog : EngineStatus.ErrorCode);
  }
  AttachState(*f, dialog, new MultiUserState{});
  // The gate was taken before there was a state to remember it in.
  if (!RememberLock(StateOf(*f), dialog.Handle, kGateOffset, kGateLength)) {
    return FailAttachedOpen(f, kErrHeldLockMemory);
  }
  if (created) {
    FinishNewDialogFile(f);
  } else {
    FinishExistingDialogFile(f);
  }
}

void FreeState(MultiUserState* state) {
  delete state;
  platform::ReleaseMemory(sizeof(MultiUserState));
}

}  // namespace

// --- Open, create, close ---

void OpenRecordFile(RecordFile*& f, std::string_view name) {
  ClearStatus();
  std::string dataBase;
  std::string indexBase;
  SplitFileNames(name, dataBase, indexBase);
  DosFile dialog;
  SetUpDosFile(dialog, ForceExtension(dataBase, "DIA"));
  bool existed = FileExists(dialog);
  if (!existed && TemporaryErrorMet()) return SetError(kErrOpenDialog);
  ClearStatus();
  if (!existed && !CreateEmptyDialogFile(dialog, existed)) {
    int16_t failure = EngineStatus.ErrorCode;
    EraseDosFile(dialog);
    return SetError(failure);
  }
  bool created = !existed;
  OpenWithDialogFile(f, dataBase, indexBase, dialog, created);
  if (!EngineStatus.Ok && created) {
    int16_t failure = EngineStatus.ErrorCode;
    EraseDosFile(dialog);
    SetError(failure);
  }
}

void OpenRecordFileJournaled(RecordFile*& f, std::string_view name) {
  OpenRecordFile(f, name);
  if (EngineStatus.Ok && !StartJournal(*f)) {
    CloseRecordFile(f);
    SetError(kErrSharedStateMemory);
  }
}

void CreateRecordFile(RecordFile*& f, std::string_view name, int32_t recordLength,
                      int indexCount, const KeyInfoTable& keys) {
  ClearStatus();
  CreateFileSet(f, name, recordLength, indexCount, keys);
  if (!EngineStatus.Ok) return;
  CloseFileSet(f);
  if (!EngineStatus.Ok) {
    DeleteFileSet(name);
    return SetError(kErrCreateClose);
  }
  OpenRecordFile(f, name);
}

void CloseRecordFile(RecordFile*& f) {
  ClearStatus();
  if (!IsInOpenList(f)) return SetError(kErrNotOpen);
  MultiUserState* state = f->SharedState;
  // A combined change the unlock never ended is not half kept: the unlock below would commit it.
  AbandonCombinedChange(*f);
  ClearStatus();
  if (state != nullptr) ReleaseAllLocks(*f);
  CloseFileSet(f);
  if (EngineStatus.ErrorCode == kErrDriveNotReady) return;
  if (state != nullptr) FreeState(state);
}

void CloseAllRecordFiles() {
  int16_t firstError = 0;
  RecordFile* f = FirstOpenFile();
  while (f != nullptr) {
    RecordFile* next = OpenFileAfter(f);
    RecordFile* closing = f;
    if (closing->SharedState != nullptr) {
      CloseRecordFile(closing);
    } else {
      CloseFileSet(closing);
    }
    if (firstError == 0) firstError = EngineStatus.ErrorCode;
    f = next;
  }
  ClearStatus();
  if (firstError != 0) SetError(firstError);
}

bool IsMultiUserFile(const RecordFile& f) { return f.SharedState != nullptr; }

// --- Refresh and broadcast ---

void RefreshRecordFile(RecordFile& f, bool writeLocked) {
  ChangeBitmap bitmap{};
  bool valid = false;
  if (writeLocked) {
    valid = ReadOwnSlot(f, bitmap);
  } else {
    LockOwnSlot(f);
    bool locked = EngineStatus.Ok;
    if (locked) valid = ReadOwnSlot(f, bitmap);
    if (locked && (!EngineStatus.Ok || !valid)) UnlockOwnSlot(f);
  }
  if (EngineStatus.ErrorCode == kErrSystem) return;
  if (valid && EngineStatus.Ok) {
    MultiUserState& state = StateOf(f);
    if (state.ResyncPending) {
      bitmap = kEverythingChanged;
      state.ResyncPending = false;
    }
    ApplyChanges(f, bitmap);
    return;
  }
  RebuildDialogFile(f, writeLocked);
}

namespace {

// The data header re-read must still describe the open file: another index count or record
// length (damage, or the database made anew under it) would send the engine past the file's
// descriptors or past its callers' record buffers. The open file's layout stays, and 10060.
// An in-use byte this station did not set means that someone else is changing the database
// outside the stations' protocol (a repair under way or stopped, a station that ended inside
// its change): 10010, as the open would answer, so that no station writes into it or clears
// the byte.
bool RereadSectionHeader(RecordFile& f, int section) {
  const int8_t indexCount = f.IndexCount;
  const int32_t recordLength = f.Descriptors[0].Length;
  uint8_t inUse = 0;
  if (!ReadSectionHeader(f, section, inUse)) return false;
  if (section == 0 && inUse != 0 && !f.InUseMarked) {
    SetError(kErrOpenIndexOrInUse);
    return false;
  }
  if (section > 0 || (f.IndexCount == indexCount && f.Descriptors[0].Length == recordLength)) {
    return true;
  }
  f.IndexCount = indexCount;
  f.Descriptors[0].Length = recordLength;
  SetError(kErrStoredIndexCount);
  return false;
}

}  // namespace

void ApplyChanges(RecordFile& f, const ChangeBitmap& bitmap) {
  if (!BitSet(bitmap, NewsBit(f))) return;
  MultiUserState& state = StateOf(f);
  static constexpr std::array<uint8_t, 2> kSeen{0, 0};
  if (!WriteBlock(f.DialogFile, OwnSlotOffset(f), std::span(kSeen).first(state.SlotSize))) {
    state.ResyncPending = true;
    return;
  }
  for (int section = 0; section <= f.IndexCount; ++section) {
    IndexDescriptor& d = f.Descriptors[section];
    if (BitSet(bitmap, section)) {
      if (section >= 1) DropIndexPages(f, section);
      if (!RereadSectionHeader(f, section)) {
        state.ResyncPending = true;
        return;
      }
    }
    d.PathValid = false;
    if (section >= 1) f.IndexRowsInUse = std::max(f.IndexRowsInUse, d.HighestNumber);
  }
}

ChangeBitmap BuildChangeBitmap(RecordFile& f) {
  ChangeBitmap bitmap{};
  if (f.InUseMarked) SetBit(bitmap, NewsBit(f));
  for (int section = 0; section <= f.IndexCount; ++section) {
    const IndexDescriptor& d = f.Descriptors[section];
    if (d.HeaderDirty || d.ChangedSinceLock) SetBit(bitmap, section);
  }
  return bitmap;
}

void BroadcastChanges(RecordFile& f, const ChangeBitmap& bitmap) {
  const MultiUserState& state = StateOf(f);
  const uint32_t slotSize = state.SlotSize;
  const uint32_t perChunk = kBroadcastBufferLength / slotSize;
  uint32_t remaining = static_cast<uint32_t>(HighestStation) + 1;
  uint32_t offset = kSlotAreaOffset;
  uint32_t station = 0;
  bool allSet = true;
  for (int section = 0; section <= f.IndexCount; ++section) allSet = allSet && BitSet(bitmap, section);

  std::array<uint8_t, 2 + kBroadcastBufferLength> buffer{};
  PutI16(buffer, 0, kEndMark);
  for (bool first = true;; first = false) {
    uint32_t count = std::min(remaining, perChunk);
    bool last = remaining <= perChunk;
    std::span<uint8_t> piece(buffer.data() + 2, count * slotSize);
    if (!allSet && !ReadBlock(f.DialogFile, offset, piece)) return;
    for (uint32_t i = 0; i < count; ++i, ++station) {
      std::span<uint8_t> slot = piece.subspan(i * slotSize, slotSize);
      for (uint32_t b = 0; b < slotSize; ++b) {
        if (station == static_cast<uint32_t>(StationNumber)) {
          slot[b] = 0;
        } else {
          slot[b] = allSet ? bitmap[b] : static_cast<uint8_t>(slot[b] | bitmap[b]);
        }
      }
    }
    bool written = first ? WriteBlock(f.DialogFile, kEndMarkOffset,
                                      std::span<const uint8_t>(buffer.data(), 2 + piece.size()))
                         : WriteBlock(f.DialogFile, offset, piece);
    if (!written || last) return;
    offset += piece.size();
    remaining -= perChunk;
  }
}

// --- The write lock ---

void LockRecordFile(RecordFile& f) {
  ClearStatus();
  if (!IsMultiUserFile(f)) return;  // opened single-user: nobody to keep out
  MultiUserState& state = StateOf(f);
  if (state.WriteLocked) return;
  TakeWriteLock(f);
  if (!EngineStatus.Ok) return;
  RefreshRecordFile(f, true);
  if (!EngineStatus.Ok) {
    int16_t failure = EngineStatus.ErrorCode;
    ReleaseWriteLock(f);
    SetError(failure);
    return;
  }
  state.WriteLocked = true;
  for (int section = 0; section <= f.IndexCount; ++section) {
    f.Descriptors[section].ChangedSinceLock = false;
  }
}

namespace {

// Writes back what the unlock owes the files outside JournalMode: pages, index headers, and the
// data header or at least its cleared in-use byte.
bool WriteBackForUnlock(RecordFile& f) {
  FlushFile(f, false);
  if (!EngineStatus.Ok) return false;
  IndexDescriptor& data = f.Descriptors[0];
  if (data.HeaderDirty) {
    if (!WriteSectionHeader(f, 0, 0)) return false;
    data.HeaderDirty = false;
    return true;
  }
  static constexpr std::array<uint8_t, 1> kNotInUse{0};
  return WriteBlock(f.DataFile, kDataInUseOffset, kNotInUse);
}

// The journaled unlock's news. A change that journaled anything wrote them with its journal's
// cut and committed them; otherwise nothing a station caches changed (records are not cached),
// so under a network the news need not reach the disk before the write lock is released.
void WriteJournaledNews(RecordFile& f) {
  if (NewsWrittenByChange(f)) {
    ForgetNews(f);
    return ClearStatus();
  }
  if (CommitsOwnWrites(f)) return BroadcastCommitted(f, kEverythingChanged);
  BroadcastChanges(f, kEverythingChanged);
}

}  // namespace

void BeginCombinedChange(RecordFile& f) {
  ClearStatus();
  if (!IsMultiUserFile(f) || !StateOf(f).WriteLocked || !f.JournalMode) return;
  // A write lock kept by an unlock that failed late finds its end mark and slots (or a journal
  // it could not replay) in the dialog file: the change journals from byte 1, after replaying
  // such a journal (JournalFromStart), since entries behind an end mark would undo nothing.
  StartCombinedChange(f);
}

bool CommitLockedChange(RecordFile& f) { return CommitCombinedChange(f); }

void UnlockRecordFile(RecordFile& f) {
  ClearStatus();
  if (!IsMultiUserFile(f)) return;
  MultiUserState& state = StateOf(f);
  if (!state.WriteLocked) return;
  ChangeBitmap bitmap = kEverythingChanged;
  if (f.JournalMode) {
    // The change is on the disk, and its journal cut, before the end mark says the slots are
    // valid. A journal that a failed restore left in the dialog file is all that can still
    // undo its change: it is replayed before the end mark goes over it, and while it cannot
    // be, the write lock stays.
    if (!CommitCombinedChange(f)) return;
    if (!NewsWrittenByChange(f) && !JournalFromStart(f)) return;
    if (!CommitProtectedFiles(f)) return;
    f.Descriptors[0].HeaderDirty = false;
    WriteJournaledNews(f);
  } else {
    bitmap = BuildChangeBitmap(f);
    if (!WriteBackForUnlock(f)) return;
    BroadcastChanges(f, bitmap);
  }
  if (!EngineStatus.Ok) return;
  ReleaseWriteLock(f);
  state.WriteLocked = false;
  if (!SingleUserMode) f.InUseMarked = false;
}

// --- Shared reads and changes ---

namespace {

bool WriteLockedHere(RecordFile& f) { return f.SharedState->WriteLocked; }

// Only a conflict with another node becomes the operation's conflict code (class 2, retried);
// any other failure of a file step stays 10140 and fails at once.
void TranslateConflict(int16_t conflictCode) {
  if (ConflictMet()) SetConflict(conflictCode);
}

// Runs `read` under a temporary read lock unless the write lock is held.
template <typename Read>
void SharedRead(RecordFile& f, int16_t conflictCode, Read read) {
  ClearStatus();
  if (!IsMultiUserFile(f)) return read();
  bool temporary = !WriteLockedHere(f);
  if (temporary) {
    RefreshRecordFile(f, false);
    if (!EngineStatus.Ok) {
      Status failure = EngineStatus;
      UnlockOwnSlot(f);
      EngineStatus = failure;
      return TranslateConflict(conflictCode);
    }
  }
  read();
  TranslateConflict(conflictCode);
  if (temporary && !UnlockOwnSlot(f)) SetError(kErrReleaseReadLock);
}

template <typename Change>
void SharedChange(RecordFile& f, int16_t withoutLockCode, int16_t conflictCode, Change change) {
  ClearStatus();
  if (!IsMultiUserFile(f)) return change();
  if (!WriteLockedHere(f)) return SetError(withoutLockCode);
  change();
  TranslateConflict(conflictCode);
}

}  // namespace

void SharedGetRecord(RecordFile& f, int32_t n, std::span<uint8_t> record) {
  SharedRead(f, kErrGetRecordConflict, [&] { GetRecord(f, n, record); });
}

void SharedFindKey(RecordFile& f, int index, int32_t& n, std::string_view key) {
  SharedRead(f, kErrFindKeyConflict, [&] { FindKey(f, index, n, key); });
}

void SharedNextKey(RecordFile& f, int index, int32_t& n, std::string& key) {
  SharedRead(f, kErrFindKeyConflict, [&] { NextKey(f, index, n, key); });
}

void SharedPutRecord(RecordFile& f, int32_t n, std::span<const uint8_t> record) {
  SharedChange(f, kErrPutRecordUnlocked, kErrPutRecordConflict, [&] { PutRecord(f, n, record); });
}

void SharedAddRecord(RecordFile& f, int32_t& n, std::span<const uint8_t> record) {
  SharedChange(f, kErrAddRecordUnlocked, kErrAddRecordConflict, [&] { AddRecord(f, n, record); });
}

void SharedDeleteRecord(RecordFile& f, int32_t n) {
  SharedChange(f, kErrDeleteRecordUnlocked, kErrDeleteRecordConflict, [&] { DeleteRecord(f, n); });
}

void SharedAddKey(RecordFile& f, int index, int32_t n, std::string_view key) {
  SharedChange(f, kErrAddKeyUnlocked, kErrAddKeyConflict, [&] { AddKey(f, index, n, key); });
}

void SharedDeleteKey(RecordFile& f, int index, int32_t n, std::string_view key) {
  SharedChange(f, kErrDeleteKeyUnlocked, kErrDeleteKeyConflict,
               [&] { DeleteKey(f, index, n, key); });
}

}  // namespace tx::engine
