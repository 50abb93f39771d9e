#include "engine/journal.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/dos_file.h"
#include "engine/error_numbers.h"
#include "engine/index_page.h"
#include "engine/journal_check.h"
#include "engine/multi_user.h"
#include "engine/network.h"
#include "engine/sections.h"
#include "engine/status.h"
#include "platform/little_endian.h"
#include "platform/memory_budget.h"

namespace tx::engine {

using HeaderEntry = std::array<uint8_t, kHeaderEntrySize>;

struct LoggedNumber {
  int Section = 0;
  int32_t Number = 0;
  bool operator==(const LoggedNumber&) const = default;
};

// A database's change: its state, its commit policy, and what it has logged (one operation, or
// every operation of a combined change).
struct JournalChange {
  ChangeState State = ChangeState::Idle;
  bool Combined = false;  // the operations share one change until the unlock or the close
  CommitPolicy Policy = CommitPolicy::AsItGoes;
  // When the change began, the dialog file held the end mark and the slots at byte 1 (not a
  // cut file): its first batch may go out in one write (WriteBatch).
  bool MarkBeneath = false;
  // The change's end wrote the end mark and everything-changed news over its journal, as the
  // unlock would (until something else writes the dialog file).
  bool NewsWritten = false;
  // Numbers whose image the journal already gives back, or that the change took (a page it
  // took is new to it and never logged; a number it took or freed gets its head back once).
  std::vector<LoggedNumber> Numbers;
  std::array<bool, kMaxIndexes + 1> HeaderLogged{};
  std::array<HeaderEntry, kMaxIndexes + 1> FirstHeaderEntry{};
  size_t PageEntries = 0;
  // The running operation: its section, that section's header as the operation found it, and
  // how many entries the operation logged.
  int Section = 0;
  HeaderImage BeforeImage{};
  size_t OperationEntries = 0;
  // Every entry the change appended, so that the journal can be put back when cutting it
  // failed halfway (cut, but not committed).
  std::vector<uint8_t> Written;
  // The entries not yet written to the journal (rule 4); they begin at BatchStart.
  std::vector<uint8_t> Batch;
  int64_t BatchStart = 0;
  size_t LastAppend = 0;  // where the batch's last append begins
};

namespace {

using ChangeLog = JournalChange;

ChangeLog& LogOf(const RecordFile& f) { return *f.Change; }

}  // namespace

bool InCombinedChange(const RecordFile& f) { return f.Change != nullptr && f.Change->Combined; }

namespace {

bool Logged(const ChangeLog& log, int section, int32_t number) {
  return std::find(log.Numbers.begin(), log.Numbers.end(), LoggedNumber{section, number}) !=
         log.Numbers.end();
}

void NoteNumber(ChangeLog& log, int section, int32_t number) {
  if (!Logged(log, section, number)) log.Numbers.push_back({section, number});
}

// An operation logs at most kMaxLoggedNumbers entries, a change at most kMaxJournalPages pages.
bool RoomFor(ChangeLog& log, bool page) {
  if (log.OperationEntries < kMaxLoggedNumbers && (!page || log.PageEntries < kMaxJournalPages)) {
    log.OperationEntries += 1;
    log.PageEntries += page;
    return true;
  }
  SetError(kErrRestoreFailed);
  return false;
}

void ResetLog(ChangeLog& log) {
  log.Numbers.clear();
  log.HeaderLogged = {};
  log.PageEntries = 0;
  log.OperationEntries = 0;
  log.Written.clear();
  log.Batch.clear();
}

// The bytes of `entries` followed by the end mark, which ends the journal there whatever the
// dialog file holds after it (an earlier journal, the slots).
std::vector<uint8_t> EndedBy(std::span<const uint8_t> entries) {
  std::vector<uint8_t> bytes(entries.begin(), entries.end());
  bytes.resize(bytes.size() + 2);
  PutI16(bytes, bytes.size() - 2, kEndEntryType);
  return bytes;
}

// Appends an entry of the running change at the dialog file's position: to the batch when the
// journal is committed (written at the next commit), else at once.
bool AppendEntry(RecordFile& f, std::span<const uint8_t> entry) {
  ChangeLog& log = LogOf(f);
  log.NewsWritten = false;
  if (!CommitsJournal(f) || f.DialogFile.Position < 0) {
    const int64_t at = f.DialogFile.Position;
    if (at < 0 || !WriteBlock(f.DialogFile, at, EndedBy(entry))) return false;
    f.DialogFile.Position = at + static_cast<int64_t>(entry.size());
  } else {
    if (log.Batch.empty()) log.BatchStart = f.DialogFile.Position;
    log.LastAppend = log.Batch.size();
    log.Batch.insert(log.Batch.end(), entry.begin(), entry.end());
    f.DialogFile.Position += static_cast<int64_t>(entry.size());
  }
  log.Written.insert(log.Written.end(), entry.begin(), entry.end());
  return true;
}

constexpr int64_t kSectorSize = 512;

bool Commit(DosFile& file, const RecordFile& f) { return FlushDosFile(file, SharedFlush(f)); }

// Writes the batch as rule 4 says, with the end mark after it; the dialog file then stands after
// the batch. A batch within one sector is one write. A longer one goes out behind an end mark in
// place of its type word, then the type word: where the batch begins, the journal on disk
// already ends (the last batch's end mark), so no sector of the batch that reached the disk
// without the others is ever read. A batch at byte 1 begins with a header entry (every change
// logs one first), and its end mark goes over the second entry's type word, in the same sector:
// an end mark at byte 1 would say that no change is pending and that the stations' slots follow.
// Over a dialog file cut back to the gate byte, where a later sector of the batch could reach
// the disk alone and leave zeros at byte 1, the batch's first sector goes first.
bool WriteBatch(RecordFile& f, const ChangeLog& log) {
  std::span<const uint8_t> batch = log.Batch;
  const int64_t start = log.BatchStart;
  std::vector<uint8_t> ended = EndedBy(batch);
  const size_t head = static_cast<size_t>(kSectorSize - start % kSectorSize);
  if (ended.size() <= head) return WriteBlock(f.DialogFile, start, ended);
  const size_t mark = start == kJournalStart ? kHeaderEntrySize : 0;
  PutI16(ended, mark, kEndEntryType);
  std::span<const uint8_t> masked = ended;
  bool written = start == kJournalStart && !log.MarkBeneath
                     ? WriteBlock(f.DialogFile, start, masked.first(head)) &&
                           Commit(f.DialogFile, f) &&
                           WriteBlock(f.DialogFile, start + static_cast<int64_t>(head),
                                      masked.subspan(head))
                     : WriteBlock(f.DialogFile, start, masked);
  return written && Commit(f.DialogFile, f) &&
         WriteBlock(f.DialogFile, start + static_cast<int64_t>(mark), batch.subspan(mark, 2));
}

// Rule 4 cannot move a type word that crosses a sector's end from the end mark to its value
// without a moment where it reads as damage. A batch that would leave the next one beginning at
// a sector's last byte therefore ends with its last append once more: an image restored twice
// is restored once, for every reader. (An append of a multiple of 512 bytes cannot help; such a
// batch stays as it is.)
bool KeepNextBatchOffSectorEnd(RecordFile& f, ChangeLog& log) {
  auto endsBeforeSectorEnd = [&log] {
    return (log.BatchStart + static_cast<int64_t>(log.Batch.size())) % kSectorSize ==
           kSectorSize - 1;
  };
  if (!endsBeforeSectorEnd()) return true;
  const std::vector<uint8_t> last(log.Batch.begin() + static_cast<ptrdiff_t>(log.LastAppend),
                                  log.Batch.end());
  const int16_t type = GetI16(last, 0);
  const bool page = type >= 1 && type <= kMaxItems;
  if (last.size() % kSectorSize == 0 || (page && log.PageEntries >= kMaxJournalPages)) return true;
  log.PageEntries += page;
  return AppendEntry(f, last);
}

// Writes what the batch holds without committing: the process reads its own writes, so a
// rollback within the process sees every entry.
bool RevealBatch(RecordFile& f, ChangeLog& log) {
  if (log.Batch.empty()) return true;
  int64_t end = f.DialogFile.Position;
  bool written = WriteBlock(f.DialogFile, log.BatchStart, EndedBy(log.Batch));
  log.Batch.clear();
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

// Per section, the image of the first header entry: the header before the change.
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

void EndChange(const RecordFile& f, ChangeLog& log, ChangeState state) {
  ClearLoggedFlags(f);
  ResetLog(log);
  log.State = state;
  if (state != ChangeState::Failed) log.Combined = false;
}

// The journal's cut. A node that commits as it goes cuts the dialog file back to the gate byte
// and commits that. Under a network the end mark goes back over the journal with news that
// everything changed (what the unlock writes), in the one commit that makes the change durable:
// a node that finds the slots valid again is told; one that finds the file cut replays nothing.
bool CutJournal(RecordFile& f, ChangeLog& log) {
  if (log.Policy == CommitPolicy::AsItGoes) return ClearJournal(f);
  if (!SeekDosFile(f.DialogFile, kJournalStart) || !WriteExact(f.DialogFile, {})) return false;
  BroadcastChanges(f, kEverythingChanged);
  if (!EngineStatus.Ok) return false;
  if (log.Policy == CommitPolicy::AtChangeEnd && !Commit(f.DialogFile, f)) return false;
  log.NewsWritten = true;
  return true;
}

// Commits the files the change protects, then cuts its journal. On failure the whole change is
// left in the journal for the rollback (put back when the cut went through uncommitted), except
// when even that failed (10180, false with `lost`).
bool CommitAndCut(RecordFile& f, ChangeLog& log, bool& lost) {
  lost = false;
  if (!CommitProtectedFiles(f)) return false;
  if (CutJournal(f, log)) return true;
  log.NewsWritten = false;
  Status failure = EngineStatus;
  ClearStatus();
  if (WriteBlock(f.DialogFile, kJournalStart, EndedBy(log.Written))) {
    EngineStatus = failure;
  } else {
    SetError(kErrRestoreFailed);
    lost = true;
  }
  return false;
}

// Writes the change's images back. The headers in memory end as before the change: restored,
// or, for the running operation's section when its entry never reached the journal, as the
// operation found it. The batch goes to the journal first as any batch does, committed: written
// uncommitted, part of it could reach the disk without the rest before the journal's cut and
// read as damage after a power loss. Only when that fails is it written as it stands.
void RollBack(RecordFile& f, ChangeLog& log) {
  if (!CommitJournal(f)) RevealBatch(f, log);
  ClearStatus();
  RestoreFromJournal(f);
  if (!EngineStatus.Ok) return;
  for (int section = 0; section <= f.IndexCount; ++section) {
    if (log.HeaderLogged[section]) {
      HeaderImage image{};
      std::copy_n(log.FirstHeaderEntry[section].begin() + kHeaderImageOffset, image.size(),
                  image.begin());
      ApplyHeaderImage(f, section, image);
    } else if (section == log.Section) {
      ApplyHeaderImage(f, section, log.BeforeImage);
    } else {
      continue;
    }
    f.Descriptors[section].HeaderDirty = false;
  }
}

}  // namespace

// --- Writing entries ---

bool JournalPage(PageSlot slot) {
  PageEntry& entry = SlotEntry(slot);
  const RecordFile& f = *entry.Owner;
  const int keyLength = f.Descriptors[entry.IndexNumber].KeyLength;
  std::vector<uint8_t> packed(PageSizeFor(keyLength));
  std::span<const uint8_t> page = PackPage(*entry.Page, keyLength, packed);
  std::vector<uint8_t> bytes(page.size() + kPageEntryTail);
  std::copy(page.begin(), page.end(), bytes.begin());
  PutI16(bytes, 2, entry.IndexNumber);
  PutI16(bytes, 4, 0);
  PutI32(bytes, page.size(), entry.PageNumber);
  PutI32(bytes, page.size() + 4, entry.Page->LeftChild);
  if (!AppendEntry(*entry.Owner, bytes)) return false;
  MarkPageLogged(slot);
  return true;
}

// Test-only (declared by the tests that set it): false leaves out, under a network, the
// commits of rules 1 to 4, so a power-loss test can show the damage they prevent.
bool JournaledCommitsUnderNetwork = true;

bool CommitsJournal(const RecordFile& f) {
  return f.Change == nullptr || f.Change->Policy != CommitPolicy::LeftOut;
}

bool CommitProtectedFiles(RecordFile& f) {
  if (f.Change == nullptr || f.Change->Policy != CommitPolicy::AtChangeEnd) return true;
  auto committed = [&f](DosFile& file) { return !file.Uncommitted || Commit(file, f); };
  return committed(f.DataFile) && (f.IndexCount == 0 || committed(f.IndexFile));
}

bool CommitJournal(RecordFile& f) {
  if (!CommitsJournal(f)) return true;
  ChangeLog& log = LogOf(f);
  if (!log.Batch.empty()) {
    if (!KeepNextBatchOffSectorEnd(f, log)) return false;
    int64_t end = f.DialogFile.Position;
    if (!WriteBatch(f, log)) return false;
    log.Batch.clear();
    if (!SeekDosFile(f.DialogFile, static_cast<uint32_t>(end))) return false;
  }
  return !f.DialogFile.Uncommitted || Commit(f.DialogFile, f);
}

bool ClearJournal(RecordFile& f) {
  ForgetNews(f);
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

// --- The change's life ---

bool StartJournal(RecordFile& f) {
  if (!platform::ReserveMemory(sizeof(JournalChange))) return false;
  f.Change = new JournalChange{};
  f.Change->Policy = CommitsOwnWrites(f)               ? CommitPolicy::AsItGoes
                     : JournaledCommitsUnderNetwork ? CommitPolicy::AtChangeEnd
                                                    : CommitPolicy::LeftOut;
  f.JournalMode = true;
  return true;
}

void StopJournal(RecordFile& f) {
  if (f.Change == nullptr) return;
  delete f.Change;
  f.Change = nullptr;
  platform::ReleaseMemory(sizeof(JournalChange));
}

ChangeState StateOfChange(const RecordFile& f) {
  return f.Change == nullptr ? ChangeState::Idle : f.Change->State;
}

bool JournalFromStart(RecordFile& f) {
  ChangeLog& log = LogOf(f);
  uint32_t size = 0;
  if (!SeekDosFileEnd(f.DialogFile, size)) return false;
  std::array<uint8_t, 3> start{};
  log.MarkBeneath = size >= start.size() && ReadBlock(f.DialogFile, 0, start) &&
                    GetI16(start, kJournalStart) == kEndEntryType;
  if (!log.MarkBeneath && size > kJournalStart) {
    RestoreFromJournal(f);
    if (!EngineStatus.Ok) return false;
  }
  return SeekDosFile(f.DialogFile, kJournalStart);
}

namespace {

// A change begins: it journals from byte 1.
bool OpenChange(RecordFile& f) {
  ChangeLog& log = LogOf(f);
  ResetLog(log);
  if (!JournalFromStart(f)) return false;
  log.State = ChangeState::Open;
  return true;
}

}  // namespace

bool BeginJournaledChange(RecordFile& f, int section) {
  ChangeLog& log = LogOf(f);
  if (ChangeRefused(f)) return false;
  if (log.State != ChangeState::Open && !OpenChange(f)) return false;
  log.OperationEntries = 0;
  log.Section = section;
  log.BeforeImage = CurrentHeaderImage(f, section);
  return true;
}

bool ChangeRefused(RecordFile& f) {
  if (StateOfChange(f) != ChangeState::Failed) return false;
  SetError(kErrChangeRefused);
  return true;
}

bool FreedInChange(const RecordFile& f, int32_t n) {
  return InCombinedChange(f) && Logged(LogOf(f), 0, n);
}

bool NewsWrittenByChange(const RecordFile& f) {
  return f.Change != nullptr && f.Change->NewsWritten;
}

void ForgetNews(RecordFile& f) {
  if (f.Change != nullptr) f.Change->NewsWritten = false;
}

bool LogHeaderOnce(RecordFile& f, int32_t link) {
  ChangeLog& log = LogOf(f);
  const int section = log.Section;
  if (log.HeaderLogged[section]) return true;
  if (!RoomFor(log, false)) return false;
  log.FirstHeaderEntry[section] = BuildHeaderEntry(section, log.BeforeImage, link);
  if (!AppendEntry(f, log.FirstHeaderEntry[section])) return false;
  log.HeaderLogged[section] = true;
  return true;
}

namespace {

// An entry whose image names `number` with `link`, then the section's first entry of the change
// again, in one write: the restore writes `link` into `number`'s first four bytes, and the header
// ends as the first entry has it. The image is the change's before-image: a HighestNumber an
// earlier operation of the change raised may be lost from the file with the power, and the
// check refuses an image naming more than the file holds.
bool LogLink(RecordFile& f, int32_t number, int32_t link, int32_t freeCount) {
  ChangeLog& log = LogOf(f);
  const HeaderEntry& first = log.FirstHeaderEntry[log.Section];
  HeaderImage image{};
  std::copy_n(first.begin() + kHeaderImageOffset, image.size(), image.begin());
  PutI32(image, kImageFirstFree, number);
  PutI32(image, kImageFreeCount, std::min(freeCount, GetI32(image, kImageHighestNumber)));
  std::array<uint8_t, 2 * kHeaderEntrySize> pair{};
  HeaderEntry entry = BuildHeaderEntry(log.Section, image, link);
  std::copy(entry.begin(), entry.end(), pair.begin());
  std::copy(first.begin(), first.end(), pair.begin() + kHeaderEntrySize);
  return AppendEntry(f, pair);
}

}  // namespace

bool LogTakenNumber(RecordFile& f, int32_t number) {
  ChangeLog& log = LogOf(f);
  const int section = log.Section;
  const IndexDescriptor& d = f.Descriptors[section];
  // A number the change freed itself gets its head back from the entry that freed it.
  const bool reused = d.ReusedFree && !Logged(log, section, number);
  const int32_t link = reused ? d.FirstFree : kNoReusedNumber;
  NoteNumber(log, section, number);
  if (!log.HeaderLogged[section]) return LogHeaderOnce(f, link);
  return !reused || LogLink(f, number, link, StepCount(d.FreeCount, 1));
}

bool LogRecordHead(RecordFile& f, int32_t n) {
  ChangeLog& log = LogOf(f);
  // A number the change took or freed before keeps the head the journal already gives back.
  if (Logged(log, 0, n)) return true;
  NoteNumber(log, 0, n);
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
  ChangeLog& log = LogOf(*entry.Owner);
  if (Logged(log, entry.IndexNumber, entry.PageNumber)) return true;
  // A change's first entry is a header entry (its first batch's end mark goes behind it).
  if (log.Written.empty() && !LogHeaderOnce(*entry.Owner, kNoReusedNumber)) return false;
  if (!RoomFor(log, true) || !JournalPage(slot)) return false;
  NoteNumber(log, entry.IndexNumber, entry.PageNumber);
  return true;
}

namespace {

// What the operations of a change left in memory goes to the files, after its journal: the pages
// and index headers, then the data header (in single-user mode each committed).
bool WriteChangeThrough(RecordFile& f) {
  if (!CommitJournal(f)) return false;
  if (CommitsJournal(f)) ClearLoggedFlags(f);
  if (!FlushFile(f, false)) return false;
  IndexDescriptor& data = f.Descriptors[0];
  if (CommitsOwnWrites(f)) {
    return (!data.HeaderDirty || SaveDataHeader(f)) &&
           (f.IndexCount == 0 || !f.IndexFile.Uncommitted ||
            FlushDosFile(f.IndexFile, SharedFlush(f)));
  }
  if (!data.HeaderDirty) return true;
  if (!WriteSectionHeader(f, 0, 0)) return false;
  data.HeaderDirty = false;
  return true;
}

}  // namespace

void FinishJournaledChange(RecordFile& f, bool failed, int16_t rolledBackCode) {
  ChangeLog& log = LogOf(f);
  // The unlock writes the combined change through and commits it, or the close rolls it back;
  // until then its pages stay in the page buffer, logged ones flagged.
  if (!failed && log.Combined) return;
  Status outcome = EngineStatus;
  bool lost = false;
  if (!failed && WriteChangeThrough(f) && CommitAndCut(f, log, lost)) {
    EngineStatus = outcome;
    return EndChange(f, log, ChangeState::Committed);
  }
  if (!lost) {
    RollBack(f, log);
    if (EngineStatus.Ok) SetError(rolledBackCode);
  }
  EndChange(f, log, log.Combined ? ChangeState::Failed : ChangeState::Idle);
}

// --- A combined change ---

// A commit that fails here fails the operation that asked for it, inside the combined change:
// the change is undone and, as after any failed operation of it, the rest of the lock refused.
bool CommitChangeSoFar(RecordFile& f) {
  if (!InCombinedChange(f)) return true;
  if (ChangeRefused(f)) return false;
  if (CommitCombinedChange(f) && StartCombinedChange(f)) return true;
  ChangeLog& log = LogOf(f);
  log.Combined = true;
  log.State = ChangeState::Failed;
  return false;
}

bool StartCombinedChange(RecordFile& f) {
  ChangeLog& log = LogOf(f);
  if (log.Combined) return true;
  if (!OpenChange(f)) return false;
  log.Combined = true;
  return true;
}

bool CommitCombinedChange(RecordFile& f) {
  if (!InCombinedChange(f)) return true;
  ChangeLog& log = LogOf(f);
  // A failed change was rolled back already, and reported by the operation that failed.
  if (log.State == ChangeState::Failed) {
    EndChange(f, log, ChangeState::Idle);
    return true;
  }
  // A change that logged nothing has no journal to cut; the unlock commits its records.
  if (log.Written.empty()) {
    EndChange(f, log, ChangeState::Idle);
    return true;
  }
  bool lost = false;
  bool committed = WriteChangeThrough(f) && CommitAndCut(f, log, lost);
  if (!committed && !lost) {
    Status failure = EngineStatus;
    RollBack(f, log);
    if (EngineStatus.Ok) EngineStatus = failure;
  }
  EndChange(f, log, committed ? ChangeState::Committed : ChangeState::Idle);
  return committed;
}

void AbandonCombinedChange(RecordFile& f) {
  if (!InCombinedChange(f)) return;
  ChangeLog& log = LogOf(f);
  if (log.State == ChangeState::Open) RollBack(f, log);
  EndChange(f, log, ChangeState::Idle);
}

bool ReadyForLoggedPage(RecordFile& f) {
  if (!f.JournalMode || !CommitsJournal(f)) return true;
  if (!CommitJournal(f)) return false;
  ClearLoggedFlags(f);
  return true;
}

}  // namespace tx::engine
