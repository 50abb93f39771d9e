#include "engine/journal.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/dos_file.h"
#include "engine/error_numbers.h"
#include "engine/index_page.h"
#include "engine/journal_check.h"
#include "engine/little_endian.h"
#include "engine/network.h"
#include "engine/sections.h"
#include "engine/status.h"

namespace tx::engine {

namespace {

using HeaderEntry = std::array<uint8_t, kHeaderEntrySize>;

// What the running operation has logged: page numbers, and the header as kLoggedHeader.
constexpr int32_t kLoggedHeader = -2;

struct OperationLog {
  std::array<int32_t, kMaxLoggedNumbers> Numbers{};
  size_t Count = 0;
  int Section = 0;
  HeaderImage BeforeImage{};
  HeaderEntry FirstHeaderEntry{};
  // Every entry the operation appended, so that the journal can be put back when cutting it
  // failed halfway (cut, but not committed).
  std::vector<uint8_t> Written;
  // The entries not yet written to the journal (rule 4); they begin at BatchStart.
  std::vector<uint8_t> Batch;
  int64_t BatchStart = 0;
};

OperationLog operation;

bool Logged(int32_t number) {
  auto end = operation.Numbers.begin() + static_cast<ptrdiff_t>(operation.Count);
  return std::find(operation.Numbers.begin(), end, number) != end;
}

bool RoomInList() {
  if (operation.Count < kMaxLoggedNumbers) return true;
  SetError(kErrRestoreFailed);
  return false;
}

void NoteLogged(int32_t number) { operation.Numbers[operation.Count++] = number; }

// Appends an entry of the running operation at the dialog file's position: to the batch when
// the journal is committed (written at the next commit), else at once.
bool AppendEntry(RecordFile& f, std::span<const uint8_t> entry) {
  if (!CommitsJournal(f) || f.DialogFile.Position < 0) {
    if (!WriteExact(f.DialogFile, entry)) return false;
  } else {
    if (operation.Batch.empty()) operation.BatchStart = f.DialogFile.Position;
    operation.Batch.insert(operation.Batch.end(), entry.begin(), entry.end());
    f.DialogFile.Position += static_cast<int64_t>(entry.size());
  }
  operation.Written.insert(operation.Written.end(), entry.begin(), entry.end());
  return true;
}

constexpr int64_t kSectorSize = 512;

bool Commit(DosFile& file, const RecordFile& f) { return FlushDosFile(file, SharedFlush(f)); }

// Writes the batch as rule 4 says; the dialog file then stands after it.
bool WriteBatch(RecordFile& f) {
  std::span<const uint8_t> batch = operation.Batch;
  const int64_t start = operation.BatchStart;
  const size_t head = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(batch.size()), kSectorSize - start % kSectorSize));
  if (head == batch.size()) return WriteBlock(f.DialogFile, start, batch);
  // The whole batch goes out behind an end mark, its part in the first sector first: where the
  // type word crosses into the next sector, its first byte alone ends the journal (a word cut
  // short by the end of the file), and both bytes do once the rest is there.
  std::vector<uint8_t> masked(batch.begin(), batch.end());
  PutI16(masked, 0, kEndEntryType);
  std::span<const uint8_t> ended = masked;
  return WriteBlock(f.DialogFile, start, ended.first(head)) && Commit(f.DialogFile, f) &&
         WriteBlock(f.DialogFile, start + static_cast<int64_t>(head), ended.subspan(head)) &&
         Commit(f.DialogFile, f) && WriteBlock(f.DialogFile, start, batch.first(2));
}

// Writes what the batch holds without committing: the process reads its own writes, so a
// rollback within the process sees every entry.
bool RevealBatch(RecordFile& f) {
  if (operation.Batch.empty()) return true;
  int64_t end = f.DialogFile.Position;
  bool written = WriteBlock(f.DialogFile, operation.BatchStart, operation.Batch);
  operation.Batch.clear();
  return written && (end < 0 || SeekDosFile(f.DialogFile, static_cast<uint32_t>(end)));
}

HeaderImage CurrentHeaderImage(const RecordFile& f, int section) {
  HeaderImage image{};
  if (section == 0) {
    auto data = DataHeaderImage(f, 0);
    std::copy(data.begin(), data.end(), image.begin());
  } else {
    image = IndexHeaderImage(f.Descriptors[section]);
  }
  return image;
}

HeaderEntry BuildHeaderEntry(int section, const HeaderImage& image, int32_t link) {
  HeaderEntry entry{};
  PutI16(entry, 0, kHeaderEntryType);
  PutI16(entry, 2, static_cast<int16_t>(section));
  std::copy(image.begin(), image.end(), entry.begin() + kHeaderImageOffset);
  PutI32(entry, kHeaderLinkOffset, link);
  return entry;
}

// --- Restore ---

// Per section, the image of the first header entry: the header before the operation.
struct RestoreProgress {
  std::array<bool, kMaxIndexes + 1> HeaderSeen{};
  std::array<HeaderImage, kMaxIndexes + 1> FirstImage{};
};

bool Damaged() {
  SetError(kErrRestoreFailed);
  return false;
}

// The replay meets only entries that passed CheckJournal: their indexes, sections and numbers
// fit the open database.
bool RestorePage(RecordFile& f, int16_t count) {
  std::array<uint8_t, 4> head{};
  if (!ReadExact(f.DialogFile, head)) return false;
  const IndexDescriptor& d = f.Descriptors[head[0]];
  uint32_t itemBytes = static_cast<uint32_t>(count) * ItemSize(d.KeyLength);
  std::vector<uint8_t> rest(itemBytes + kPageEntryTail);
  if (!ReadExact(f.DialogFile, rest)) return false;
  int32_t page = GetI32(rest, itemBytes);
  // The page as it lies on disk: Count, LeftChild, the packed items.
  std::vector<uint8_t> packed(kPageHeaderSize + itemBytes);
  PutI16(packed, 0, count);
  PutI32(packed, 2, GetI32(rest, itemBytes + 4));
  std::copy(rest.begin(), rest.begin() + itemBytes, packed.begin() + kPageHeaderSize);
  return WriteBlock(f.IndexFile, PositionOf(f, page, head[0]), packed);
}

void ApplyHeaderImage(RecordFile& f, int section, const HeaderImage& image) {
  IndexDescriptor& d = f.Descriptors[section];
  d.FirstFree = GetI32(image, kImageFirstFree);
  d.FreeCount = GetI32(image, kImageFreeCount);
  d.HighestNumber = GetI32(image, kImageHighestNumber);
  d.Length = GetI32(image, kImageLength);
  if (section > 0) {
    d.Root = GetI32(image, kImageRoot);
    d.AllowDuplicates = image[kImageAllowDuplicates] != 0;
    d.KeyCount = GetI32(image, kImageKeyCount);
  }
}

bool RestoreHeader(RecordFile& f, RestoreProgress& progress) {
  std::array<uint8_t, kHeaderEntrySize - 2> body{};
  if (!ReadExact(f.DialogFile, body)) return false;
  int section = GetI16(body, 0);
  HeaderImage image{};
  std::copy(body.begin() + 2, body.begin() + 2 + image.size(), image.begin());
  int32_t link = GetI32(body, kHeaderLinkOffset - 2);
  if (!progress.HeaderSeen[section]) {
    progress.HeaderSeen[section] = true;
    progress.FirstImage[section] = image;
  }
  IndexDescriptor& d = f.Descriptors[section];
  if (link != kNoReusedNumber) {
    // Give the taken number its link back, so that the chain through it is whole again.
    int32_t taken = GetI32(image, kImageFirstFree);
    d.FirstFree = link;
    if (!FreeRecordNumber(f, taken, section)) return false;
  }
  ApplyHeaderImage(f, section, progress.FirstImage[section]);
  if (!WriteSectionHeader(f, section, 0)) return false;
  d.HeaderDirty = false;
  return true;
}

// Reads and applies entries until the end mark (true), the end of the file (true, 10070 set)
// or a failure (false).
bool ReplayEntries(RecordFile& f, bool& endMarkMet) {
  RestoreProgress progress;
  endMarkMet = false;
  while (true) {
    std::array<uint8_t, 2> typeBytes{};
    if (!ReadExact(f.DialogFile, typeBytes)) return EngineStatus.ErrorCode == kErrReadPastEnd;
    int16_t type = GetI16(typeBytes, 0);
    bool applied = false;
    if (type >= 1 && type <= kMaxItems) {
      applied = RestorePage(f, type);
    } else if (type == kHeaderEntryType) {
      applied = RestoreHeader(f, progress);
    } else if (type == kEndEntryType) {
      endMarkMet = true;
      return true;
    } else {
      return Damaged();
    }
    // A partly written last entry is the end of the journal: its page was not yet changed.
    if (!applied) return EngineStatus.ErrorCode == kErrReadPastEnd;
  }
}

// The restored pages and headers reach the disk before the journal that could redo them is cut,
// whether the journal ended at its end mark or, interrupted, at the end of the file. After the
// end mark a node that commits its own writes also saves the data header first.
bool CommitRestoredFiles(RecordFile& f, bool endMarkMet) {
  if (endMarkMet && CommitsOwnWrites(f)) {
    if (!SaveDataHeader(f)) return false;
  } else if (!FlushDosFile(f.DataFile, SharedFlush(f))) {
    return false;
  }
  return f.IndexCount == 0 || FlushDosFile(f.IndexFile, SharedFlush(f));
}

void EndOperation() {
  ClearLoggedFlags();
  operation.Count = 0;
  operation.Written.clear();
  operation.Batch.clear();
}

}  // namespace

// --- Writing entries ---

bool JournalPage(PageSlot slot) {
  PageEntry& entry = SlotEntry(slot);
  const RecordFile& f = *entry.Owner;
  const int keyLength = f.Descriptors[entry.IndexNumber].KeyLength;
  std::vector<uint8_t> packed(PageSizeFor(keyLength));
  std::span<const uint8_t> page = PackPage(entry.Page, keyLength, packed);
  std::vector<uint8_t> bytes(page.size() + kPageEntryTail);
  std::copy(page.begin(), page.end(), bytes.begin());
  PutI16(bytes, 2, entry.IndexNumber);
  PutI16(bytes, 4, 0);
  PutI32(bytes, page.size(), entry.PageNumber);
  PutI32(bytes, page.size() + 4, entry.Page.LeftChild);
  if (!AppendEntry(*entry.Owner, bytes)) return false;
  MarkPageLogged(slot);
  return true;
}

bool JournaledCommitsUnderNetwork = true;

bool CommitsJournal(const RecordFile& f) {
  return CommitsOwnWrites(f) || JournaledCommitsUnderNetwork;
}

bool CommitProtectedFiles(RecordFile& f) {
  if (CommitsOwnWrites(f) || !JournaledCommitsUnderNetwork) return true;
  auto committed = [&f](DosFile& file) { return !file.Uncommitted || Commit(file, f); };
  return committed(f.DataFile) && (f.IndexCount == 0 || committed(f.IndexFile));
}

bool CommitJournal(RecordFile& f) {
  if (!CommitsJournal(f)) return true;
  if (!operation.Batch.empty()) {
    int64_t end = f.DialogFile.Position;
    if (!WriteBatch(f)) return false;
    operation.Batch.clear();
    if (!SeekDosFile(f.DialogFile, static_cast<uint32_t>(end))) return false;
  }
  return Commit(f.DialogFile, f);
}

bool ClearJournal(RecordFile& f) {
  if (!SeekDosFile(f.DialogFile, kJournalStart)) return false;
  if (!WriteExact(f.DialogFile, {})) return false;
  return !CommitsJournal(f) || Commit(f.DialogFile, f);
}

void RestoreFromJournal(RecordFile& f) {
  ClearStatus();
  DropPages(f);
  for (int index = 1; index <= f.IndexCount; ++index) f.Descriptors[index].PathValid = false;
  if (!CheckJournal(f) || !SeekDosFile(f.DialogFile, kJournalStart)) {
    return SetError(kErrRestoreFailed);
  }
  bool endMarkMet = false;
  if (!ReplayEntries(f, endMarkMet)) return SetError(kErrRestoreFailed);
  ClearStatus();
  if (!CommitRestoredFiles(f, endMarkMet)) return SetError(kErrRestoreFailed);
  if (!ClearJournal(f)) SetError(kErrRestoreFailed);
}

// --- One journaled operation ---

void BeginJournaledChange(RecordFile& f, int section) {
  operation.Count = 0;
  operation.Written.clear();
  operation.Batch.clear();
  operation.Section = section;
  operation.BeforeImage = CurrentHeaderImage(f, section);
}

bool LogHeaderOnce(RecordFile& f, int32_t link) {
  if (Logged(kLoggedHeader)) return true;
  if (!RoomInList()) return false;
  operation.FirstHeaderEntry = BuildHeaderEntry(operation.Section, operation.BeforeImage, link);
  if (!AppendEntry(f, operation.FirstHeaderEntry)) return false;
  NoteLogged(kLoggedHeader);
  return true;
}

namespace {

// An entry whose image names `number` with `link`, then the operation's first entry again, in
// one write: the restore writes `link` into `number`'s first four bytes, and the header ends as
// the first entry has it.
bool LogLink(RecordFile& f, int32_t number, int32_t link, int32_t freeCount) {
  HeaderImage image = operation.BeforeImage;
  PutI32(image, kImageFirstFree, number);
  PutI32(image, kImageFreeCount, freeCount);
  std::array<uint8_t, 2 * kHeaderEntrySize> pair{};
  HeaderEntry entry = BuildHeaderEntry(operation.Section, image, link);
  std::copy(entry.begin(), entry.end(), pair.begin());
  std::copy(operation.FirstHeaderEntry.begin(), operation.FirstHeaderEntry.end(),
            pair.begin() + kHeaderEntrySize);
  return AppendEntry(f, pair);
}

}  // namespace

bool LogTakenNumber(RecordFile& f, int32_t number) {
  const IndexDescriptor& d = f.Descriptors[operation.Section];
  int32_t link = d.ReusedFree ? d.FirstFree : kNoReusedNumber;
  if (!Logged(kLoggedHeader)) return LogHeaderOnce(f, link);
  return !d.ReusedFree || LogLink(f, number, link, StepCount(d.FreeCount, 1));
}

bool LogRecordHead(RecordFile& f, int32_t n) {
  // The restore refuses an entry naming a number past HighestNumber as damage; such a record
  // (perhaps not even in the file) is in use by no count of the file, and its head is not kept.
  if (n > f.Descriptors[0].HighestNumber) return true;
  std::array<uint8_t, 4> head{};
  if (!ReadBlock(f.DataFile, PositionOf(f, n, 0), head)) return false;
  int32_t value = GetI32(head, 0);
  // -2 reads as "no link"; such a head cannot be given back through a header entry.
  if (value == kNoReusedNumber) return true;
  return LogHeaderOnce(f, kNoReusedNumber) && LogLink(f, n, value, f.Descriptors[0].FreeCount);
}

bool LogPageOnce(PageSlot slot) {
  PageEntry& entry = SlotEntry(slot);
  if (Logged(entry.PageNumber)) return true;
  if (!RoomInList() || !JournalPage(slot)) return false;
  NoteLogged(entry.PageNumber);
  return true;
}

void FinishJournaledChange(RecordFile& f, bool failed, int16_t rolledBackCode) {
  Status outcome = EngineStatus;
  bool rollBack = failed;
  if (rollBack) RevealBatch(f);
  if (!rollBack && !CommitProtectedFiles(f)) {
    // The journal still holds the whole change: the plain rollback undoes it.
    rollBack = true;
    ClearStatus();
  }
  if (!rollBack && !ClearJournal(f)) {
    // The change is complete but its journal could not be cut for good: put the entries back
    // and roll the change back, so that a failure always means "nothing changed".
    rollBack = true;
    ClearStatus();
    if (!WriteBlock(f.DialogFile, kJournalStart, operation.Written)) {
      SetError(kErrRestoreFailed);
      return EndOperation();
    }
  }
  if (rollBack) {
    RestoreFromJournal(f);
    // The header on disk is the one before the operation again (restored, or never written
    // because its entry did not reach the journal); the copy in memory may have moved.
    if (EngineStatus.Ok) {
      ApplyHeaderImage(f, operation.Section, operation.BeforeImage);
      f.Descriptors[operation.Section].HeaderDirty = false;
    }
    if (EngineStatus.Ok) SetError(rolledBackCode);
  } else {
    EngineStatus = outcome;
  }
  EndOperation();
}

}  // namespace tx::engine
